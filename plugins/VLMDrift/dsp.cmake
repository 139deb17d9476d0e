# The Drift DSP: the processing class, its stages and the tape tables. The
# defaults come from the product's generated tables, which every binary that
# holds the product links (vlm_tables_VLMDrift).
file(GLOB VLM_DRIFT_DSP_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables/*.cpp)
add_library(vlm_drift_dsp STATIC ${VLM_DRIFT_DSP_SOURCES})
target_include_directories(vlm_drift_dsp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vlm_drift_dsp PUBLIC vlm_audio vlm_visual_feed)

file(GLOB VLM_DRIFT_DSP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/dsp/*.cpp)
vlm_add_test(vlm_drift_dsp_tests SOURCES ${VLM_DRIFT_DSP_TESTS}
  LIBS vlm_drift_dsp vlm_tables_VLMDrift vlm_testing)
