# The product kit: one call turns a product folder into every target of the
# product and registers it with the family-wide tests.
#
# vlm_add_product(<Code>
#   [FORMULAS <files>...]       hand-written curve functions the description names
#   [DSP_LIBS <targets>...]     more libraries the DSP links
#   [TEST_LIBS <targets>...]    more libraries the product's tests link
#   [FIXTURE])                  the framework's fixture product: built and
#                               validated like a product, but not listed among
#                               the family's products for the hosts' tests
#
# The folder (the CMakeLists.txt that calls it) holds, by convention:
#   commons/<Code>.toml   the description; the build generates from it the
#                         product tables and the header <Code>Description.h
#                         (#include "<Code>Description.h": pids, count, HQ pid,
#                         defaults, coercion rules, presets, AAX registration)
#   src/<Code>DSP.h       the DSP class <Code>DSP, derived from
#                         VLMProductDSP<<Code>Description, Sketch, Feed>
#   src/*.cpp tables/*.cpp  the DSP library (header-only when there are none)
#   src/ui/*.cpp          the sketch library (optional)
#   tests/**/*.cpp        the product's tests; tests/sketch/*.cpp run apart (GL,
#                         without the audio-thread monitor)
#   bench/*.cpp           the product's benchmark program (optional)
#
# Targets (T = <Code>):
#   vlm_tables_T            OBJECT: generated tables (link into each binary of T)
#   vlm_dsp_T               the DSP library (STATIC, or INTERFACE if header-only)
#   vlm_sketch_T            the sketch library (when src/ui/ has sources)
#   vlm_aax_T               OBJECT: VLMAAXProduct (the description's kAAX) and
#                           VLMAAXCreateEngine (VLMPublicDSP on <Code>DSP)
#   vlm_aax_deliverable_T   build/deliverables/<pluginPackageName>.so
#   vlm_tests_T             the tests under tests/ (and vlm_sketch_tests_T)
#   vlm_tables_T_consistency  the family-wide description checks
#   vlm_bench_T             the benchmark program (with VLM_BUILD_BENCH)
# Product tests get VLM_PRODUCT_DELIVERABLE, VLM_VLMHOST and
# VLM_PRODUCT_OUTPUT_DIR (a folder in the build tree for files a person
# looks at) as compile definitions.
include_guard(GLOBAL)

include(${PROJECT_SOURCE_DIR}/tools/product_tables/ProductTables.cmake)

function(vlm_add_product code)
  cmake_parse_arguments(ARG "FIXTURE" "" "FORMULAS;DSP_LIBS;TEST_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/kit)
  set(description ${dir}/commons/${code}.toml)
  if(NOT EXISTS ${description})
    message(FATAL_ERROR "vlm_add_product(${code}): no description ${description}")
  endif()
  if(NOT EXISTS ${dir}/src/${code}DSP.h)
    message(FATAL_ERROR "vlm_add_product(${code}): no DSP class header ${dir}/src/${code}DSP.h")
  endif()
  execute_process(
    COMMAND ${VLM_PYTHON3} ${VLM_PRODUCT_TABLES_GENERATOR} ${description} --query package-name
    OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${problem}")
  endif()
  list(TRANSFORM ARG_FORMULAS PREPEND ${dir}/ REGEX "^[^/]")

  # Tables and the generated header.
  vlm_product_tables(vlm_tables_${code} ${description} FORMULAS ${ARG_FORMULAS}
    HEADER ${gen}/${code}Description.h)
  vlm_product_consistency_test(vlm_tables_${code})

  # The DSP.
  file(GLOB dsp_sources CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/tables/*.cpp)
  if(dsp_sources)
    add_library(vlm_dsp_${code} STATIC ${dsp_sources})
    target_include_directories(vlm_dsp_${code} PUBLIC ${PROJECT_SOURCE_DIR} ${gen})
    target_link_libraries(vlm_dsp_${code} PUBLIC vlm_audio vlm_visual_feed ${ARG_DSP_LIBS})
    add_dependencies(vlm_dsp_${code} vlm_tables_${code}_generate)
  else()
    add_library(vlm_dsp_${code} INTERFACE)
    target_include_directories(vlm_dsp_${code} INTERFACE ${PROJECT_SOURCE_DIR} ${gen})
    target_link_libraries(vlm_dsp_${code} INTERFACE vlm_audio vlm_visual_feed ${ARG_DSP_LIBS})
    add_dependencies(vlm_dsp_${code} vlm_tables_${code}_generate)
  endif()

  # The sketch.
  file(GLOB sketch_sources CONFIGURE_DEPENDS ${dir}/src/ui/*.cpp)
  if(sketch_sources)
    add_library(vlm_sketch_${code} STATIC ${sketch_sources})
    target_link_libraries(vlm_sketch_${code} PUBLIC vlm_visual vlm_dsp_${code})
  endif()

  # The AAX side: registration from the description, the engine on the DSP.
  file(CONFIGURE OUTPUT ${gen}/${code}AAX.cpp CONTENT
"// ${code} as an AAX plug-in, written by vlm_add_product (cmake/VLMProduct.cmake).
#include \"${code}Description.h\"
#include \"framework/audio/VLMProductDSP.h\"
#include \"framework/bindings/aax/VLMAAX_Product.h\"
#include \"framework/bindings/aax/VLMAAX_PublicEngine.h\"
#include \"src/${code}DSP.h\"

const VLMAAXProductInfo& VLMAAXProduct() { return ${code}Description::kAAX; }

VLMAAXEngine* VLMAAXCreateEngine() { return new VLMAAX_PublicEngine<VLMProduct<${code}DSP>>; }
")
  add_library(vlm_aax_${code} OBJECT ${gen}/${code}AAX.cpp)
  target_include_directories(vlm_aax_${code} PRIVATE ${dir})
  target_link_libraries(vlm_aax_${code} PUBLIC vlm_dsp_${code} vlm_bindings_aax)
  vlm_aax_deliverable(vlm_aax_deliverable_${code}
    OUTPUT_NAME ${package}
    TABLES vlm_tables_${code}
    LIBS vlm_aax_${code} vlm_dsp_${code})

  # Tests.
  set(definitions
    VLM_PRODUCT_DELIVERABLE="$<TARGET_FILE:vlm_aax_deliverable_${code}>"
    VLM_VLMHOST="$<TARGET_FILE:vlmhost>"
    VLM_PRODUCT_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  list(FILTER test_sources EXCLUDE REGEX "/tests/sketch/")
  if(test_sources)
    vlm_add_test(vlm_tests_${code} SOURCES ${test_sources} ${VLM_AAX_REGISTRATION_SOURCE}
      LIBS vlm_tables_${code} vlm_dsp_${code} vlm_aax_${code} vlm_testing vlm_hosts ${ARG_TEST_LIBS})
    target_include_directories(vlm_tests_${code} PRIVATE ${dir})
    target_compile_definitions(vlm_tests_${code} PRIVATE ${definitions})
    add_dependencies(vlm_tests_${code} vlm_aax_deliverable_${code} vlmhost)
    # Deliverables loaded in-process reach the monitor's functions.
    set_target_properties(vlm_tests_${code} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  file(GLOB sketch_test_sources CONFIGURE_DEPENDS ${dir}/tests/sketch/*.cpp)
  if(sketch_test_sources)
    vlm_add_test(vlm_sketch_tests_${code} SOURCES ${sketch_test_sources}
      LIBS vlm_sketch_${code} vlm_tables_${code} vlm_dsp_${code} vlm_hosts ${ARG_TEST_LIBS})
    target_include_directories(vlm_sketch_tests_${code} PRIVATE ${dir})
    target_compile_definitions(vlm_sketch_tests_${code} PRIVATE ${definitions})
  endif()

  # Benchmarks.
  file(GLOB bench_sources CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
  if(VLM_BUILD_BENCH AND bench_sources)
    vlm_add_benchmark(vlm_bench_${code} SOURCES ${bench_sources}
      LIBS vlm_tables_${code} vlm_dsp_${code})
    target_include_directories(vlm_bench_${code} PRIVATE ${dir})
  endif()

  # Registration with the family-wide tests (hosts/CMakeLists.txt reads it
  # once every product folder is configured).
  if(NOT ARG_FIXTURE)
    set_property(GLOBAL APPEND PROPERTY VLM_PRODUCTS ${code})
  endif()
endfunction()
