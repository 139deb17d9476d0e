# The Grain Floor DSP and the GL-free part of its sketch that the DSP writes.
# The defaults come from the product's generated tables, which every binary
# that holds the product links (vlm_tables_VLMGrain).
file(GLOB VLM_GRAIN_DSP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(vlm_grain_dsp STATIC ${VLM_GRAIN_DSP_SOURCES})
target_include_directories(vlm_grain_dsp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vlm_grain_dsp PUBLIC vlm_audio vlm_visual_feed)

file(GLOB VLM_GRAIN_DSP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/dsp/*.cpp)
if(VLM_GRAIN_DSP_TESTS)
  vlm_add_test(vlm_grain_dsp_tests SOURCES ${VLM_GRAIN_DSP_TESTS}
    LIBS vlm_grain_dsp vlm_tables_VLMGrain vlm_testing)
endif()
