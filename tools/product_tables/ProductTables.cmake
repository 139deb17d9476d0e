# vlm_product_tables(<target> <description.toml> [FORMULAS a.cpp ...] [HEADER <path>])
#
# Turns a product's description file into the C++ table functions the
# framework calls by fixed name (GetParameter, GetClump, ...), compiled as an
# OBJECT library <target>. Link it directly into each binary that holds the
# product (one product per binary); it brings vlm_model along. FORMULAS are
# the hand-written per-pid functions the description names (custom curves).
# HEADER: where to write the product's header (<Code>Description.h); its
# folder becomes a public include directory of <target>. AU_ROWS: where to
# write the Audio Unit effect's rows (VLMAUProduct, from [audioUnit]; compile
# it into the effect, not into <target>). AU_VIEW_TEST_ROWS: likewise the rows
# of the test effect that the view bundle of a product without [audioUnit]
# binds to (its layouts from [aax]). The custom target <target>_generate
# makes every file (depend on it to include the header).
# Products get all of this through vlm_add_product (cmake/VLMProduct.cmake).
#
# The build also stops when the icon font lacks a glyph that the description
# or the framework's controls draw (tools/iconfont/check_font.py).
#
# vlm_product_consistency_test(<target>)
# A test program that checks the generated tables of that product for
# internal consistency (counts, pids, ranges, defaults, preset rows).
include_guard(GLOBAL)

find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)

# Cached, because plain variables stay in the directory that included this
# file first and the functions run in other directories.
set(VLM_PYTHON3 ${Python3_EXECUTABLE} CACHE INTERNAL "")
set(VLM_PRODUCT_TABLES_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/generate_tables.py CACHE INTERNAL "")
set(VLM_PRODUCT_TABLES_CONSISTENCY_TEST ${CMAKE_CURRENT_LIST_DIR}/consistency_test.cpp CACHE INTERNAL "")
set(VLM_ICON_FONT_CHECK ${CMAKE_CURRENT_LIST_DIR}/../iconfont/check_font.py CACHE INTERNAL "")

function(vlm_product_tables target description)
  cmake_parse_arguments(ARG "" "HEADER;AU_ROWS;AU_VIEW_TEST_ROWS" "FORMULAS" ${ARGN})
  get_filename_component(description ${description} ABSOLUTE)
  get_filename_component(description_dir ${description} DIRECTORY)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(out_cpp ${out_dir}/${target}.cpp)
  # The images the description embeds are inputs too.
  execute_process(
    COMMAND ${VLM_PYTHON3} ${VLM_PRODUCT_TABLES_GENERATOR} --list-inputs ${description}
    OUTPUT_VARIABLE inputs OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE problem
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${problem}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${description})
  set(outputs ${out_cpp})
  set(header_option)
  if(ARG_HEADER)
    list(APPEND outputs ${ARG_HEADER})
    set(header_option --header ${ARG_HEADER})
  endif()
  if(ARG_AU_ROWS)
    list(APPEND outputs ${ARG_AU_ROWS})
    list(APPEND header_option --au-output ${ARG_AU_ROWS})
  endif()
  if(ARG_AU_VIEW_TEST_ROWS)
    list(APPEND outputs ${ARG_AU_VIEW_TEST_ROWS})
    list(APPEND header_option --au-view-test-output ${ARG_AU_VIEW_TEST_ROWS})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${VLM_PYTHON3} ${VLM_PRODUCT_TABLES_GENERATOR} ${description} --output ${out_cpp} ${header_option}
    DEPENDS ${VLM_PRODUCT_TABLES_GENERATOR} ${description} ${inputs}
    COMMENT "Generating the product tables of ${description}"
    VERBATIM)
  # Every glyph the description or a control draws must be in the icon font.
  set(icon_font ${PROJECT_SOURCE_DIR}/resources/iconfont/VLM-Icons-Regular.otf)
  file(GLOB_RECURSE glyph_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/framework/*.cpp
       ${PROJECT_SOURCE_DIR}/framework/*.h)
  list(FILTER glyph_sources EXCLUDE REGEX "/tests/")
  set(font_stamp ${out_dir}/${target}.iconfont-checked)
  add_custom_command(
    OUTPUT ${font_stamp}
    COMMAND ${VLM_PYTHON3} ${VLM_ICON_FONT_CHECK} --font ${icon_font} --stamp ${font_stamp}
            --descriptions ${description} --sources ${glyph_sources}
    DEPENDS ${VLM_ICON_FONT_CHECK} ${icon_font} ${description} ${glyph_sources}
    COMMENT "Checking the icon font against ${description}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${outputs} ${font_stamp})
  add_library(${target} OBJECT ${out_cpp} ${ARG_FORMULAS})
  add_dependencies(${target} ${target}_generate)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${description_dir})
  if(ARG_HEADER)
    get_filename_component(header_dir ${ARG_HEADER} DIRECTORY)
    target_include_directories(${target} PUBLIC ${header_dir})
  endif()
  target_link_libraries(${target} PUBLIC vlm_model)
  # The generated designated initialisers name only the fields a product
  # sets; every other field keeps its default on purpose.
  target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
endfunction()

function(vlm_product_consistency_test target)
  vlm_add_test(${target}_consistency SOURCES ${VLM_PRODUCT_TABLES_CONSISTENCY_TEST} LIBS ${target} vlm_model)
  # Each product's run of the same checks gets test names of its own.
  string(REGEX REPLACE "^vlm_tables_" "" product ${target})
  target_compile_definitions(${target}_consistency PRIVATE VLM_TABLES_SUITE=ProductTables_${product})
endfunction()
