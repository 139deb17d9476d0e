# vlm_au_view_deliverable(<target>
#     CODE <product code>                 VLMFixture: exports VLMFixture_CocoaViewFactory2
#     TABLES <product tables target>      built with VLM_AU_VIEW (warped host values)
#     SKETCH <product sketch library>
#     [DIRECTORY <dir>]                   default build/deliverables
#     [EFFECT_BUNDLE <dir>]               the effect bundle whose view this is
#     [LIBS ...])
#
# Makes a product's Audio Unit view bundle: a MODULE
# <dir>/<code>_CocoaViewFactory2.so holding the framework's editor side, the
# view and the product's tables and sketch, exporting only the factory class
# (version script, --no-undefined), and its bundle
# <dir>/<code>_CocoaViewFactory2.bundle: Contents/Info.txt names the class and
# the executable by its path inside the bundle, Contents/Linux/<name>.so (a
# hard link to the module). With EFFECT_BUNDLE the same bundle is also placed
# in the effect bundle's Contents/Resources/, where the effect's Cocoa-view
# property finds it.
include_guard(GLOBAL)

set(VLM_AU_VIEW_ENTRY_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VLMAUViewEntry.cpp.in CACHE INTERNAL "")

function(vlm_au_view_deliverable target)
  cmake_parse_arguments(ARG "" "CODE;TABLES;SKETCH;DIRECTORY;EFFECT_BUNDLE" "LIBS" ${ARGN})
  foreach(required CODE TABLES SKETCH)
    if(NOT ARG_${required})
      message(FATAL_ERROR "vlm_au_view_deliverable(${target}): ${required} is required")
    endif()
  endforeach()
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${VLM_DELIVERABLES_DIR})
  endif()
  set(name ${ARG_CODE}_CocoaViewFactory2)
  set(VLM_AU_VIEW_CODE ${ARG_CODE})
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${target}_entry.cpp)
  configure_file(${VLM_AU_VIEW_ENTRY_TEMPLATE} ${entry} @ONLY)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map} "{\n  global:\n    ${name};\n  local:\n    *;\n};\n")

  add_library(${target} MODULE ${entry})
  # The framework creates the product's sketch by a fixed name
  # (QKCreateProductSketch): the sketch library goes in whole.
  target_link_libraries(${target} PRIVATE ${ARG_TABLES} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${ARG_SKETCH}>"
                                          vlm_bindings_au_view ${ARG_LIBS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY}
    LINK_DEPENDS ${map})

  set(executable Contents/Linux/${name}.so)
  set(bundles ${ARG_DIRECTORY}/${name}.bundle)
  if(ARG_EFFECT_BUNDLE)
    list(APPEND bundles ${ARG_EFFECT_BUNDLE}/Contents/Resources/${name}.bundle)
  endif()
  foreach(bundle IN LISTS bundles)
    file(WRITE ${bundle}/Contents/Info.txt "Class=${name}\nExecutable=${executable}\n")
    file(MAKE_DIRECTORY ${bundle}/Contents/Linux)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E rm -f ${bundle}/${executable}
      COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:${target}> ${bundle}/${executable}
      VERBATIM)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VLM_AU_VIEW_DELIVERABLES ${target})
endfunction()
