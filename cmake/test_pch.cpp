// The target that makes the test programs' precompiled header (cmake/vlm.cmake);
// the header is all it compiles.
