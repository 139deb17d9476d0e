# The Sumdiff Grid DSP. Its defaults and coercion come from the product's
# generated tables, which every binary that holds the product links
# (vlm_tables_VLMSumgrid).
add_library(vlm_sumgrid_dsp STATIC ${CMAKE_CURRENT_LIST_DIR}/src/VLMSumgridDSP.cpp)
target_include_directories(vlm_sumgrid_dsp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vlm_sumgrid_dsp PUBLIC vlm_audio vlm_visual_feed)

file(GLOB VLM_SUMGRID_DSP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/dsp/*.cpp)
vlm_add_test(vlm_sumgrid_dsp_tests SOURCES ${VLM_SUMGRID_DSP_TESTS}
  LIBS vlm_sumgrid_dsp vlm_tables_VLMSumgrid vlm_testing)
