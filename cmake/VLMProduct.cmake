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
#   src/editor/*.cpp      the product's editor hooks: a VLMGenericUI subclass
#                         and VLMMakeProductEditor (optional)
#   tests/**/*.cpp        the product's tests; tests/sketch/*.cpp run apart (GL,
#                         without the audio-thread monitor)
#   bench/*.cpp           the product's benchmark program (optional; without
#                         it the family benchmark is built)
#
# Targets (T = <Code>):
#   vlm_tables_T            OBJECT: generated tables (link into each binary of T)
#   vlm_dsp_T               the DSP library (STATIC, or INTERFACE if header-only)
#   vlm_sketch_T            the sketch library (when src/ui/ has sources)
#   vlm_editor_T            the product's editor (VLMMakeProductEditor): its
#                           editor hooks in src/editor/*.cpp, or else the
#                           framework's editor as it is
#   vlm_aax_T               OBJECT: VLMAAXProduct (the description's kAAX) and
#                           VLMAAXCreateEngine (VLMPublicDSP on <Code>DSP)
#   vlm_aax_deliverable_T   build/deliverables/<pluginPackageName>.so
#                           (the last two with an [aax] table)
#   vlm_au_T                OBJECT: VLMAUProduct (rows from [audioUnit])
#   vlm_au_deliverable_T    the Audio Unit effect (with [audioUnit]):
#                           build/deliverables/<pluginPackageName>.so and its
#                           bundle (the fixture's in build/au-fixture/)
#   vlm_au_view_deliverable_T  the Audio Unit view bundle (with a sketch):
#                           build/deliverables/T_CocoaViewFactory2.so and its
#                           bundle (also in the effect's bundle with [audioUnit],
#                           else in the test effect's)
#   vlm_au_view_effect_T    without [audioUnit], with a sketch: the effect
#                           class on T's engine for its view bundle to bind
#                           to, a test effect (not a deliverable) in
#                           build/au-view-effects/<pluginPackageName>.so
#   vlm_tests_T             the tests under tests/ (and vlm_sketch_tests_T); they
#                           link the product's editor
#   vlm_tables_T_consistency  the family-wide description checks
#   vlm_bench_T             the benchmark program (with VLM_BUILD_BENCH): bench/*.cpp,
#                           or else the family benchmark (VLMProductBenchmark.h)
# Product tests get VLM_PRODUCT_DELIVERABLE, VLM_VLMHOST, VLM_PRODUCT_AU_VIEW
# (the Audio Unit view bundle, for a product with one),
# VLM_PRODUCT_AU_VIEW_EFFECT (the test effect its view binds to, for a
# product without an effect of its own) and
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
  foreach(query package-name formats)
    execute_process(
      COMMAND ${VLM_PYTHON3} ${VLM_PRODUCT_TABLES_GENERATOR} ${description} --query ${query}
      OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE problem RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${problem}")
    endif()
    string(REPLACE "-" "_" query ${query})
    set(${query} "${answer}")
  endforeach()
  set(package ${package_name})
  if("aax" IN_LIST formats AND "au" IN_LIST formats AND NOT ARG_FIXTURE)
    message(FATAL_ERROR "vlm_add_product(${code}): [aax] and [audioUnit] would both make "
                        "build/deliverables/${package}.so; a product ships in one format")
  endif()
  list(TRANSFORM ARG_FORMULAS PREPEND ${dir}/ REGEX "^[^/]")

  # Tables and the generated header (and the Audio Unit effect's rows, or
  # those of the test effect that the view bundle of a product without an
  # effect binds to).
  file(GLOB sketch_sources CONFIGURE_DEPENDS ${dir}/src/ui/*.cpp)
  set(au_rows)
  set(au_view_test_rows)
  if("au" IN_LIST formats)
    set(au_rows ${gen}/${code}AURows.cpp)
  elseif(sketch_sources AND NOT ARG_FIXTURE)
    set(au_view_test_rows ${gen}/${code}AUViewTestRows.cpp)
  endif()
  vlm_product_tables(vlm_tables_${code} ${description} FORMULAS ${ARG_FORMULAS}
    HEADER ${gen}/${code}Description.h AU_ROWS ${au_rows} AU_VIEW_TEST_ROWS ${au_view_test_rows})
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
  if(sketch_sources)
    add_library(vlm_sketch_${code} STATIC ${sketch_sources})
    target_link_libraries(vlm_sketch_${code} PUBLIC vlm_visual vlm_dsp_${code})
  endif()

  # The editor: the product's hooks, or the framework's editor as it is.
  file(GLOB editor_sources CONFIGURE_DEPENDS ${dir}/src/editor/*.cpp)
  if(NOT editor_sources)
    file(CONFIGURE OUTPUT ${gen}/${code}Editor.cpp CONTENT
"// ${code} has no editor hooks of its own: the framework's editor, written by
// vlm_add_product (cmake/VLMProduct.cmake).
#include \"framework/editor/VLMProductEditor.h\"

std::shared_ptr<VLMGenericUI> VLMMakeProductEditor(const vlm::kit::Rect& frame, VLMConfig config,
                                                   unsigned chanIn, unsigned chanOut) {
  return std::make_shared<VLMGenericUI>(frame, std::move(config), chanIn, chanOut);
}
")
    set(editor_sources ${gen}/${code}Editor.cpp)
  endif()
  add_library(vlm_editor_${code} STATIC ${editor_sources})
  target_include_directories(vlm_editor_${code} PUBLIC ${PROJECT_SOURCE_DIR} ${dir} ${gen})
  target_link_libraries(vlm_editor_${code} PUBLIC vlm_editor)
  add_dependencies(vlm_editor_${code} vlm_tables_${code}_generate)

  # The AAX side (with [aax]): registration from the description, the engine
  # on the DSP.
  set(deliverables)
  set(format_libs)
  if("aax" IN_LIST formats)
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
  # The editor's sketch views: the product's sketch in GL views, or none for
  # a product without a sketch class (kept apart from the description, whose
  # header the editor's headers must not meet).
  if(sketch_sources)
    file(CONFIGURE OUTPUT ${gen}/${code}AAXSketch.cpp CONTENT
"// ${code}'s sketch views in its AAX editor, written by vlm_add_product (cmake/VLMProduct.cmake).
#include \"framework/bindings/aax/VLMAAX_ProductEditor.h\"
#include \"framework/visual/VLMParameterSketch.h\"

std::shared_ptr<VLMEditorSketchFactory> VLMAAXSketchFactory() { return std::make_shared<VLMSketchViewFactory>(); }
")
  else()
    file(CONFIGURE OUTPUT ${gen}/${code}AAXSketch.cpp CONTENT
"// ${code} has no sketch class: its AAX editor shows no sketch. Written by
// vlm_add_product (cmake/VLMProduct.cmake).
#include \"framework/bindings/aax/VLMAAX_ProductEditor.h\"

std::shared_ptr<VLMEditorSketchFactory> VLMAAXSketchFactory() { return nullptr; }
")
  endif()
  add_library(vlm_aax_${code} OBJECT ${gen}/${code}AAX.cpp ${gen}/${code}AAXSketch.cpp)
  target_include_directories(vlm_aax_${code} PRIVATE ${dir})
  target_link_libraries(vlm_aax_${code} PUBLIC vlm_dsp_${code} vlm_bindings_aax vlm_editor_${code})
  if(sketch_sources)
    # The sketch views (vlm_visual) call the product's QKCreateProductSketch
    # and link after the product's sketch library: asking for the symbol
    # up front brings it in.
    target_link_libraries(vlm_aax_${code} PUBLIC vlm_sketch_${code})
    target_link_options(vlm_aax_${code} INTERFACE "LINKER:--undefined=_Z21QKCreateProductSketchv")
  endif()
  set(aax_options)
  if(ARG_FIXTURE)
    set(aax_options TEST_FIXTURE)
  endif()
  vlm_aax_deliverable(vlm_aax_deliverable_${code}
    OUTPUT_NAME ${package}
    TABLES vlm_tables_${code}
    LIBS vlm_aax_${code} vlm_dsp_${code}
    ${aax_options})
  list(APPEND deliverables vlm_aax_deliverable_${code})
  list(APPEND format_libs vlm_aax_${code})
  endif()

  # The Audio Unit effect (with [audioUnit]): the rows from the description,
  # the effect class on the engine of the DSP. The fixture's stays out of the
  # list of deliverables, in a folder of its own.
  string(REGEX MATCH "[^-]+$" identifier ${package})
  if("au" IN_LIST formats)
    set_source_files_properties(${au_rows} PROPERTIES GENERATED TRUE)
    add_library(vlm_au_${code} OBJECT ${au_rows})
    target_link_libraries(vlm_au_${code} PUBLIC vlm_dsp_${code} vlm_bindings_au)
    add_dependencies(vlm_au_${code} vlm_tables_${code}_generate)
    set(au_options)
    if(ARG_FIXTURE)
      set(au_options TEST_ONLY DIRECTORY ${CMAKE_BINARY_DIR}/au-fixture)
    endif()
    vlm_au_effect_deliverable(vlm_au_deliverable_${code}
      CODE ${code}
      OUTPUT_NAME ${package}
      IDENTIFIER ${identifier}
      PRODUCT_HEADER ${dir}/src/${code}DSP.h
      PRODUCT_TYPE "VLMProduct<${code}DSP>"
      TABLES vlm_tables_${code}
      SOURCES ${au_rows}
      LIBS vlm_dsp_${code}
      ${au_options})
    add_dependencies(vlm_au_deliverable_${code} vlm_tables_${code}_generate)
    target_include_directories(vlm_au_deliverable_${code} PRIVATE ${dir})
    list(APPEND deliverables vlm_au_deliverable_${code})
    list(APPEND format_libs vlm_au_${code})
  elseif(au_view_test_rows)
    # A product without an effect of its own: the same effect class on its
    # engine, built for its view bundle to bind to (a test effect, not a
    # deliverable), in build/au-view-effects/.
    set_source_files_properties(${au_view_test_rows} PROPERTIES GENERATED TRUE)
    vlm_au_effect_deliverable(vlm_au_view_effect_${code}
      CODE ${code}
      OUTPUT_NAME ${package}
      IDENTIFIER ${identifier}
      PRODUCT_HEADER ${dir}/src/${code}DSP.h
      PRODUCT_TYPE "VLMProduct<${code}DSP>"
      TABLES vlm_tables_${code}
      SOURCES ${au_view_test_rows}
      LIBS vlm_dsp_${code}
      TEST_ONLY DIRECTORY ${VLM_AU_VIEW_EFFECTS_DIR})
    add_dependencies(vlm_au_view_effect_${code} vlm_tables_${code}_generate)
    target_include_directories(vlm_au_view_effect_${code} PRIVATE ${dir})
    set_property(GLOBAL APPEND PROPERTY VLM_AU_VIEW_TEST_EFFECTS vlm_au_view_effect_${code})
  endif()

  # The Audio Unit view bundle (every product with a sketch): the editor side
  # on the tables built as the view sees the host's values (VLM_AU_VIEW).
  if(sketch_sources AND NOT ARG_FIXTURE)
    vlm_product_tables(vlm_tables_${code}_view ${description} FORMULAS ${ARG_FORMULAS})
    target_compile_definitions(vlm_tables_${code}_view PRIVATE VLM_AU_VIEW)
    set(view_options EFFECT_BUNDLE ${VLM_AU_VIEW_EFFECTS_DIR}/${package}.bundle)
    if("au" IN_LIST formats)
      set(view_options EFFECT_BUNDLE ${VLM_DELIVERABLES_DIR}/${package}.bundle)
    endif()
    vlm_au_view_deliverable(vlm_au_view_deliverable_${code}
      CODE ${code}
      TABLES vlm_tables_${code}_view
      SKETCH vlm_sketch_${code}
      LIBS vlm_editor_${code}
      ${view_options})
    add_dependencies(vlm_au_view_deliverable_${code} vlm_tables_${code}_generate)
    target_include_directories(vlm_au_view_deliverable_${code} PRIVATE ${dir} ${gen})
    if(TARGET vlm_au_view_effect_${code})
      # The view bundle goes into the test effect's resources.
      add_dependencies(vlm_au_view_deliverable_${code} vlm_au_view_effect_${code})
    endif()
    list(APPEND deliverables vlm_au_view_deliverable_${code})
  endif()

  # Tests. VLM_PRODUCT_DELIVERABLE is the AAX deliverable, or the Audio Unit
  # effect of a product without one; VLM_PRODUCT_AU_EFFECT the effect.
  list(GET deliverables 0 main_deliverable)
  set(definitions
    VLM_PRODUCT_DELIVERABLE="$<TARGET_FILE:${main_deliverable}>"
    VLM_VLMHOST="$<TARGET_FILE:vlmhost>"
    VLM_PRODUCT_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if("au" IN_LIST formats)
    list(APPEND definitions VLM_PRODUCT_AU_EFFECT="$<TARGET_FILE:vlm_au_deliverable_${code}>")
  endif()
  if(TARGET vlm_au_view_deliverable_${code})
    list(APPEND definitions VLM_PRODUCT_AU_VIEW="$<TARGET_FILE:vlm_au_view_deliverable_${code}>")
  endif()
  if(TARGET vlm_au_view_effect_${code})
    list(APPEND definitions VLM_PRODUCT_AU_VIEW_EFFECT="$<TARGET_FILE:vlm_au_view_effect_${code}>")
  endif()
  set(registration)
  if("aax" IN_LIST formats)
    set(registration vlm_aax_registration vlm_aax_editor_factory)
  endif()
  # The editor comes with the AAX side; without one the tests link it
  # themselves.
  if(NOT "aax" IN_LIST formats)
    list(APPEND format_libs vlm_editor_${code})
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  list(FILTER test_sources EXCLUDE REGEX "/tests/sketch/")
  if(test_sources)
    # The product's editor: the AAX side brings it in (after the AAX binding,
    # which needs it); a product that ships only as an Audio Unit effect
    # links it here.
    set(test_editor)
    if(NOT "aax" IN_LIST formats)
      set(test_editor vlm_editor_${code})
    endif()
    vlm_add_test(vlm_tests_${code} SOURCES ${test_sources}
      LIBS ${registration} vlm_tables_${code} vlm_dsp_${code} ${format_libs} ${test_editor} vlm_testing vlm_hosts
           ${ARG_TEST_LIBS})
    target_include_directories(vlm_tests_${code} PRIVATE ${dir})
    target_compile_definitions(vlm_tests_${code} PRIVATE ${definitions})
    add_dependencies(vlm_tests_${code} ${deliverables} vlmhost)
    if(TARGET vlm_au_view_effect_${code})
      add_dependencies(vlm_tests_${code} vlm_au_view_effect_${code})
    endif()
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

  # Benchmarks: the product's own bench/*.cpp, or else the family benchmark
  # (framework/testing/VLMProductBenchmark.h) on its engine.
  file(GLOB bench_sources CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
  if(VLM_BUILD_BENCH)
    if(NOT bench_sources)
      file(CONFIGURE OUTPUT ${gen}/${code}Bench.cpp CONTENT
"// ${code}'s family benchmark, written by vlm_add_product (cmake/VLMProduct.cmake).
#include \"framework/testing/VLMProductBenchmark.h\"
#include \"src/${code}DSP.h\"

int main(int argc, char** argv) {
  vlm::bench::registerProductBenchmarks<${code}DSP>();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
")
      set(bench_sources ${gen}/${code}Bench.cpp)
    endif()
    vlm_add_benchmark(vlm_bench_${code} SOURCES ${bench_sources}
      LIBS vlm_tables_${code} vlm_dsp_${code})
    target_include_directories(vlm_bench_${code} PRIVATE ${dir})
  endif()

  # Registration with the family-wide tests over AAX deliverables
  # (hosts/CMakeLists.txt reads it once every product folder is configured);
  # Audio Unit effects are registered by vlm_au_effect_deliverable.
  if(NOT ARG_FIXTURE AND "aax" IN_LIST formats)
    set_property(GLOBAL APPEND PROPERTY VLM_PRODUCTS ${code})
  endif()
endfunction()
