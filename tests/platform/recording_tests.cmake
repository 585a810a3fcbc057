# Tests of the recording side of the GStreamer platform.
add_executable(test_recording_branch ${CMAKE_CURRENT_LIST_DIR}/test_recording_branch.cpp)
target_link_libraries(test_recording_branch PRIVATE velvane_gst_recording Qt6::Core GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_recording_branch DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)

add_executable(test_movie_output ${CMAKE_CURRENT_LIST_DIR}/test_movie_output.cpp)
target_link_libraries(test_movie_output PRIVATE velvane_gst_recording Qt6::Core GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_movie_output DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)
