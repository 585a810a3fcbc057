# Tests of the recording side of the GStreamer platform.
add_executable(recording_branch_test ${CMAKE_CURRENT_LIST_DIR}/recording_branch_test.cpp)
target_link_libraries(recording_branch_test PRIVATE velvane_gst_recording Qt6::Core GTest::gtest_main velvane_warnings)
gtest_discover_tests(recording_branch_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)

add_executable(movie_output_test ${CMAKE_CURRENT_LIST_DIR}/movie_output_test.cpp)
target_link_libraries(movie_output_test PRIVATE velvane_gst_recording Qt6::Core GTest::gtest_main velvane_warnings)
gtest_discover_tests(movie_output_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)
