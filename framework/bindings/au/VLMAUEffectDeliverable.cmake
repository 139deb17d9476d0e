# vlm_au_effect_deliverable(<target>
#     CODE <product code>                 VLMFixture: exports <code>Factory
#     OUTPUT_NAME <file name without .so> vlm2-Fixture-FX2X
#     IDENTIFIER <four characters>        FX2X: the component's subtype
#     PRODUCT_HEADER <header> PRODUCT_TYPE <engine product type>
#     TABLES <product tables target> SOURCES <sources defining VLMAUProduct>
#     [BUNDLE_IDENTIFIER <id>]            default com.VELM.audiounit.<OUTPUT_NAME>
#     [DIRECTORY <dir>]                   default build/deliverables
#     [LIBS ...] [TEST_ONLY])
#
# Makes a product's Audio Unit effect: a MODULE <dir>/<OUTPUT_NAME>.so holding
# the framework, the effect class on the product's engine and tables, and
# exporting only the factory (version script, --no-undefined); and its bundle
# <dir>/<OUTPUT_NAME>.bundle/Contents/Info.txt naming the identifier, the
# factory and the component description, with Contents/Resources/ for the
# view bundle (<code>_CocoaViewFactory2.bundle) that the product kit adds.
# TEST_ONLY keeps it out of the list of deliverables (VLM_AU_EFFECT_DELIVERABLES)
# and exports the mark (VLMTestFixture) by which a host lists it as a test
# fixture.
include_guard(GLOBAL)

set(VLM_AU_EFFECT_ENTRY_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VLMAUEffectEntry.cpp.in CACHE INTERNAL "")

function(vlm_au_effect_deliverable target)
  cmake_parse_arguments(ARG "TEST_ONLY" "CODE;OUTPUT_NAME;IDENTIFIER;PRODUCT_HEADER;PRODUCT_TYPE;TABLES;BUNDLE_IDENTIFIER;DIRECTORY"
                        "SOURCES;LIBS" ${ARGN})
  foreach(required CODE OUTPUT_NAME IDENTIFIER PRODUCT_HEADER PRODUCT_TYPE TABLES SOURCES)
    if(NOT ARG_${required})
      message(FATAL_ERROR "vlm_au_effect_deliverable(${target}): ${required} is required")
    endif()
  endforeach()
  string(LENGTH "${ARG_IDENTIFIER}" length)
  if(NOT length EQUAL 4)
    message(FATAL_ERROR "vlm_au_effect_deliverable(${target}): IDENTIFIER must have four characters")
  endif()
  if(NOT ARG_BUNDLE_IDENTIFIER)
    set(ARG_BUNDLE_IDENTIFIER "com.VELM.audiounit.${ARG_OUTPUT_NAME}")
  endif()
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${VLM_DELIVERABLES_DIR})
  endif()

  set(VLM_AU_CODE ${ARG_CODE})
  set(VLM_AU_PRODUCT_HEADER ${ARG_PRODUCT_HEADER})
  set(VLM_AU_PRODUCT_TYPE ${ARG_PRODUCT_TYPE})
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${target}_entry.cpp)
  configure_file(${VLM_AU_EFFECT_ENTRY_TEMPLATE} ${entry} @ONLY)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(mark)
  set(exported "${ARG_CODE}Factory;")
  if(ARG_TEST_ONLY)
    set(mark ${VLM_TEST_FIXTURE_MARK_SOURCE})
    string(APPEND exported "\n    VLMTestFixture;")
  endif()
  file(WRITE ${map} "{\n  global:\n    ${exported}\n  local:\n    *;\n};\n")

  add_library(${target} MODULE ${ARG_SOURCES} ${entry} ${mark})
  target_link_libraries(${target} PRIVATE ${ARG_TABLES} vlm_bindings_au ${ARG_LIBS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY}
    LINK_DEPENDS ${map})

  set(bundle ${ARG_DIRECTORY}/${ARG_OUTPUT_NAME}.bundle)
  file(MAKE_DIRECTORY ${bundle}/Contents/Resources)
  file(WRITE ${bundle}/Contents/Info.txt
       "Identifier=${ARG_BUNDLE_IDENTIFIER}\nName=${ARG_OUTPUT_NAME}\nFactory=${ARG_CODE}Factory\n"
       "Type=aufx\nSubType=${ARG_IDENTIFIER}\nManufacturer=VELM\n")
  if(NOT ARG_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY VLM_AU_EFFECT_DELIVERABLES ${target})
  endif()
endfunction()
