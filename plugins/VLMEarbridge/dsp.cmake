# The Earbridge DSP. The defaults and the coercion come from the product's
# generated tables, which every binary that holds the product links
# (vlm_tables_VLMEarbridge).
file(GLOB VLM_EARBRIDGE_DSP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(vlm_earbridge_dsp STATIC ${VLM_EARBRIDGE_DSP_SOURCES})
target_include_directories(vlm_earbridge_dsp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vlm_earbridge_dsp PUBLIC vlm_audio vlm_visual_feed vlm_model)

file(GLOB VLM_EARBRIDGE_DSP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/dsp/*.cpp)
vlm_add_test(vlm_earbridge_dsp_tests SOURCES ${VLM_EARBRIDGE_DSP_TESTS}
  LIBS vlm_earbridge_dsp vlm_tables_VLMEarbridge vlm_testing)
