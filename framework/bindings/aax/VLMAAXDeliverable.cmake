# vlm_aax_deliverable(<target> OUTPUT_NAME <file name without .so>
#                     TABLES <product tables target> [SOURCES <product AAX sources>] [LIBS ...]
#                     [TEST_FIXTURE])
#
# Makes a product's AAX deliverable: a MODULE in build/deliverables/ holding the
# framework, the binding, the product's tables and its AAX sources or object
# libraries (which define VLMAAXProduct and VLMAAXCreateEngine; products get
# them from vlm_add_product). Only the entry is exported
# (version script), and every symbol must resolve inside it (--no-undefined),
# so two products loaded into one process each run their own code.
# TEST_FIXTURE also exports the mark (VLMTestFixture) by which a host lists a
# deliverable built for the framework's tests as such.
include_guard(GLOBAL)

set(VLM_AAX_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VLMAAXDeliverable.map CACHE INTERNAL "")
# The registration and the editor factory read the product's tables through
# their fixed names only, so they are the same code for every product: each is
# compiled once, and its object goes into every deliverable and every
# product's test program.
add_library(vlm_aax_registration OBJECT ${CMAKE_CURRENT_LIST_DIR}/tables/VLMAAX_Registration.cpp)
target_link_libraries(vlm_aax_registration PUBLIC vlm_bindings_aax)
add_library(vlm_aax_editor_factory OBJECT ${CMAKE_CURRENT_LIST_DIR}/tables/VLMAAX_Editor.cpp)
target_link_libraries(vlm_aax_editor_factory PUBLIC vlm_bindings_aax)

function(vlm_aax_deliverable target)
  cmake_parse_arguments(ARG "TEST_FIXTURE" "OUTPUT_NAME;TABLES" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_OUTPUT_NAME OR NOT ARG_TABLES)
    message(FATAL_ERROR "vlm_aax_deliverable(${target}): OUTPUT_NAME and TABLES are required")
  endif()
  set(map ${VLM_AAX_VERSION_SCRIPT})
  set(mark)
  if(ARG_TEST_FIXTURE)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${map} "{\n  global:\n    AAXEntry_DescribeEffects;\n    VLMTestFixture;\n  local:\n    *;\n};\n")
    set(mark ${VLM_TEST_FIXTURE_MARK_SOURCE})
  endif()
  add_library(${target} MODULE ${ARG_SOURCES} ${mark})
  target_link_libraries(${target} PRIVATE vlm_aax_entry vlm_aax_registration vlm_aax_editor_factory
                                          ${ARG_TABLES} vlm_bindings_aax ${ARG_LIBS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${VLM_DELIVERABLES_DIR}
    LINK_DEPENDS ${map})
  set_property(GLOBAL APPEND PROPERTY VLM_AAX_DELIVERABLES ${target})
endfunction()
