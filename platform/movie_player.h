#pragma once

// Playback of one movie file, for the clip view. The screen's item is only a view of it: it asks
// the player to play, pause and seek, reads the position and length, and is told what happened.
//
// Threading: made, used and destroyed on the main thread; the handler is called there, never
// from inside a call to the player, and never after the player is gone.

#include <functional>
#include <memory>
#include <optional>

namespace velvane::platform {

class PreviewSurface;

enum class PlaybackEvent {
    ready,   // the first picture is shown or a seek finished: the length and position are known
    ended,   // the end was reached; the player is paused there
    failed,  // the file cannot be played (an error, or no first picture within the bound)
};

class MoviePlayer {
public:
    virtual ~MoviePlayer() = default;
    // Paused shows the first picture and learns the length; nothing plays until asked.
    virtual void setPlaying(bool playing) = 0;
    // Goes to `seconds` (>= 0, finite) at once, dropping what was queued; false when refused.
    [[nodiscard]] virtual bool seek(double seconds) = 0;
    // Seconds; nullopt while unknown.
    [[nodiscard]] virtual std::optional<double> position() const = 0;
    [[nodiscard]] virtual std::optional<double> duration() const = 0;
    // The clockwise turn (0, 90, 180, 270) that shows the picture upright, from the file's
    // orientation; 0 until the first picture is ready.
    [[nodiscard]] virtual int pictureTurn() const = 0;
    // Pictures no larger than this, in device pixels, proportions kept; 0 x 0 lifts the bound.
    virtual void limitPictureSize(int width, int height) = 0;
};

using PlaybackHandler = std::function<void(PlaybackEvent)>;

}  // namespace velvane::platform
