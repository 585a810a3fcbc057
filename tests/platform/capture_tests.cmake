# Tests of the capture side of the GStreamer platform: caps parsing, camera positions, the virtual
# camera in real sessions, and `velvane cameras --json`.
add_executable(test_caps_formats ${CMAKE_CURRENT_LIST_DIR}/test_caps_formats.cpp)
target_link_libraries(test_caps_formats PRIVATE velvane_platform_gst GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_caps_formats DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

add_executable(test_virtual_camera ${CMAKE_CURRENT_LIST_DIR}/test_virtual_camera.cpp)
target_link_libraries(test_virtual_camera PRIVATE velvane_platform_gst velvane_engine GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_virtual_camera DISCOVERY_TIMEOUT 60 PROPERTIES LABELS media)

# Works without a camera and without a display.
add_test(NAME velvane_cameras_json
  COMMAND ${CMAKE_COMMAND} -DVELVANE=$<TARGET_FILE:velvane> -P ${CMAKE_CURRENT_LIST_DIR}/check_cameras_json.cmake)

# The live preview's branch (OpenGL: surfaceless without a display) and its size rule.
add_executable(test_preview_branch ${CMAKE_CURRENT_LIST_DIR}/test_preview_branch.cpp)
target_link_libraries(test_preview_branch PRIVATE velvane_platform_gst GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_preview_branch PROPERTIES LABELS media)

# Pictures copied out of a source that lends its buffers.
add_executable(test_frame_copy ${CMAKE_CURRENT_LIST_DIR}/test_frame_copy.cpp)
target_link_libraries(test_frame_copy PRIVATE velvane_platform_gst PkgConfig::GST GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_frame_copy DISCOVERY_TIMEOUT 60)

# One bus watched by chained filters: claims, releases, and removal.
add_executable(test_bus_observer ${CMAKE_CURRENT_LIST_DIR}/test_bus_observer.cpp)
target_link_libraries(test_bus_observer PRIVATE velvane_platform_gst GTest::gtest_main velvane_warnings)
gtest_discover_tests(test_bus_observer DISCOVERY_TIMEOUT 60)
