// The pixel probes draw through Mesa's software rasteriser, whose worker
// threads belong to the process-wide EGL display and run until the process
// ends. The leak check at exit has to stop every thread, and stopping those
// inside the driver can crash it; ending them first means terminating the
// display, which unloads the driver and leaves its own allocations unreachable
// (reported as leaks with no frame of ours). A library loaded into a host must
// not terminate a display the host may share, so this program, and only this
// one, runs without the leak check under the address sanitizer; every other
// address and undefined-behaviour check stays on.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif
