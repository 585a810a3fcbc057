#pragma once

// The movie player on a GStreamer playbin. With a picture surface (a VideoPicture item) the frames
// go, made no larger than limitPictureSize allows, through the video frame feed to that item;
// without one the clip still plays, keeps time and plays
// its sound, and its frames are consumed in time.

#include <filesystem>
#include <memory>

#include "platform/gst/gst_ref.h"
#include "platform/movie_player.h"

namespace velvane::platform::gst {

// `picture` may be null and need not outlive the call; the handler is called on the main thread.
// Playback starts paused: the first picture and the length come with PlaybackEvent::ready.
[[nodiscard]] std::unique_ptr<MoviePlayer> makeMoviePlayer(const std::filesystem::path& file,
                                                           const PreviewSurface* picture, PlaybackHandler handler);

// Where a player's pictures and sound go in place of the picture surface and the system's sound
// output, for a caller that takes them itself (the clapperboard check of sound against picture):
// sink elements, each handed to the player's playbin as it is; either may be empty.
struct PlaybackOutputs {
    ElementRef pictures;
    ElementRef sound;
};
[[nodiscard]] std::unique_ptr<MoviePlayer> makeMoviePlayer(const std::filesystem::path& file, PlaybackOutputs outputs,
                                                           PlaybackHandler handler);

}  // namespace velvane::platform::gst
