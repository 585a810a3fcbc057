# Tests of the capture side of the GStreamer platform: caps parsing, camera positions, the virtual
# camera in real sessions, and `velvane cameras --json`.
add_executable(caps_formats_test ${CMAKE_CURRENT_LIST_DIR}/caps_formats_test.cpp)
target_link_libraries(caps_formats_test PRIVATE velvane_platform_gst GTest::gtest_main velvane_warnings)
gtest_discover_tests(caps_formats_test DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

add_executable(virtual_camera_test ${CMAKE_CURRENT_LIST_DIR}/virtual_camera_test.cpp)
target_link_libraries(virtual_camera_test PRIVATE velvane_platform_gst velvane_engine GTest::gtest_main velvane_warnings)
gtest_discover_tests(virtual_camera_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)

# Works without a camera and without a display.
add_test(NAME velvane_cameras_json
  COMMAND ${CMAKE_COMMAND} -DVELVANE=$<TARGET_FILE:velvane> -P ${CMAKE_CURRENT_LIST_DIR}/check_cameras_json.cmake)

# The live preview's branch and its size rule.
add_executable(preview_branch_test ${CMAKE_CURRENT_LIST_DIR}/preview_branch_test.cpp)
target_link_libraries(preview_branch_test PRIVATE velvane_platform_gst GTest::gtest_main velvane_warnings)
gtest_discover_tests(preview_branch_test PROPERTIES LABELS media)

# Pictures copied out of a source that lends its buffers.
add_executable(frame_copy_test ${CMAKE_CURRENT_LIST_DIR}/frame_copy_test.cpp)
target_link_libraries(frame_copy_test PRIVATE velvane_platform_gst PkgConfig::GST GTest::gtest_main velvane_warnings)
gtest_discover_tests(frame_copy_test DISCOVERY_TIMEOUT 60)

# One bus watched by chained filters: claims, releases, and removal.
add_executable(bus_observer_test ${CMAKE_CURRENT_LIST_DIR}/bus_observer_test.cpp)
target_link_libraries(bus_observer_test PRIVATE velvane_platform_gst GTest::gtest_main velvane_warnings)
gtest_discover_tests(bus_observer_test DISCOVERY_TIMEOUT 60)

# A session that fails leaves its pipeline's graph where GST_DEBUG_DUMP_DOT_DIR says (read when
# GStreamer starts, so set for the whole run); the same test skips in the run above.
add_test(NAME session_graph_dump
  COMMAND ${CMAKE_COMMAND} -E env GST_DEBUG_DUMP_DOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/session-graphs
    $<TARGET_FILE:virtual_camera_test> --gtest_filter=VirtualCameraSession.AFailedSessionLeavesItsGraphWhenAsked)
set_tests_properties(session_graph_dump PROPERTIES LABELS media TIMEOUT 120 FAIL_REGULAR_EXPRESSION "SKIPPED"
  FIXTURES_REQUIRED session_graph_folder)
add_test(NAME session_graph_folder
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/session-graphs)
set_tests_properties(session_graph_folder PROPERTIES FIXTURES_SETUP session_graph_folder)

# Frames handed to the picture item: the copy, the fitting, and an item that goes away.
add_executable(video_frame_feed_test ${CMAKE_CURRENT_LIST_DIR}/video_frame_feed_test.cpp)
target_link_libraries(video_frame_feed_test PRIVATE velvane_platform_gst PkgConfig::GST velvane_qt_gui_gtest_main velvane_warnings)
gtest_discover_tests(video_frame_feed_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)

# Which providers' cameras are listed when V4L2's, libcamera's and PipeWire's see the same machine.
pkg_get_variable(VELVANE_GST_PLUGINS_DIR gstreamer-1.0 pluginsdir)
add_executable(device_providers_test ${CMAKE_CURRENT_LIST_DIR}/device_providers_test.cpp)
target_link_libraries(device_providers_test PRIVATE velvane_platform_gst Qt6::Core GTest::gtest velvane_warnings)
target_compile_definitions(device_providers_test PRIVATE VELVANE_GST_PLUGINS_DIR="${VELVANE_GST_PLUGINS_DIR}")
gtest_discover_tests(device_providers_test DISCOVERY_TIMEOUT 60)
