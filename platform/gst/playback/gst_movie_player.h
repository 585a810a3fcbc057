#pragma once

// The movie player on a GStreamer playbin. With a picture surface (a VideoPicture item) the frames
// go, made no larger than limitPictureSize allows, through the video frame feed to that item;
// without one the clip still plays, keeps time and plays
// its sound, and its frames are consumed in time.

#include <filesystem>
#include <memory>

#include "platform/movie_player.h"

namespace velvane::platform::gst {

// `picture` may be null and need not outlive the call; the handler is called on the main thread.
// Playback starts paused: the first picture and the length come with PlaybackEvent::ready.
[[nodiscard]] std::unique_ptr<MoviePlayer> makeMoviePlayer(const std::filesystem::path& file,
                                                           const PreviewSurface* picture, PlaybackHandler handler);

}  // namespace velvane::platform::gst
