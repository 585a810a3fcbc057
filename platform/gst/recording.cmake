# The recording side of the GStreamer platform: the recording branch (encoder, muxer,
# file) and the movie-file output, with the bus observer that the capture side uses too. Included
# from this folder's CMakeLists.txt.
add_library(velvane_gst_recording STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bus_observer.h ${CMAKE_CURRENT_LIST_DIR}/bus_observer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_states.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pad_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recording_branch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gst_movie_output.cpp)
target_include_directories(velvane_gst_recording PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velvane_gst_recording PUBLIC velvane_platform PkgConfig::GST PRIVATE velvane_warnings)
