#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace velvane::recordings {

// What the clip detail view shows about a movie: its first video track's natural size (as stored,
// before any rotation the track asks for) and nominal frame rate, the movie's duration, and whether
// it has sound.
struct VideoDetails {
    double width = 0;
    double height = 0;
    float nominalFrameRate = 0;
    double durationSeconds = 0;
    bool sound = false;  // the movie has a sound track

    friend bool operator==(const VideoDetails&, const VideoDetails&) = default;
};

// Reads the details from the file with GStreamer's discoverer. Blocks while the file is examined:
// call it from a worker thread. No details for a file that cannot be read, has no video track,
// or lacks any of the values (size, frame rate, duration).
[[nodiscard]] std::optional<VideoDetails> discoverVideoDetails(const QString& path);

// Reads the details on a worker thread and calls `done` with them on `context`'s thread (the main
// thread for a screen). Returns at once. If `context` is destroyed first, `done` never runs; a
// null `context` asks for nothing.
void loadVideoDetails(const QString& path, QObject* context,
                      std::function<void(std::optional<VideoDetails>)> done);

// As loadVideoDetails, then the details line (detailsText) in `locale`; nothing when either step
// has nothing to show.
void loadDetailsText(const QString& path, const QLocale& locale, QObject* context,
                     std::function<void(std::optional<QString>)> done);

}  // namespace velvane::recordings
