#pragma once

// What the recordings list shows of a clip beyond its name: a picture from its first second, its
// length and whether it has sound. Made from the movie once and kept in the clip cache
// (recordings/clip_cache.h); later asks are answered from there. Every function here may block on
// the disk or on decoding for a bounded time: call them from a worker thread, never the window's.

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include "recordings/clip_cache.h"

namespace velvane::recordings {

// The longest side of a thumbnail, in pixels: sharp in a row on a dense phone screen.
inline constexpr int kThumbnailSide = 160;

// Length and sound read from the movie's own index (no decoding). Nothing for a file that holds no
// movie.
[[nodiscard]] std::optional<ClipInfo> readClipInfo(const QString& path);

// The movie's first picture, turned as the player shows it and scaled to fit `kThumbnailSide`.
// A null image when the file holds no picture that can be decoded within a few seconds.
[[nodiscard]] QImage makeThumbnail(const QString& path);

// readClipInfo, through the cache of `cacheFolder`.
[[nodiscard]] std::optional<ClipInfo> cachedClipInfo(const QString& path, const std::filesystem::path& cacheFolder);

// makeThumbnail, through the cache of `cacheFolder`: a picture made once, or the note that none can
// be made (a null image then, without a second try for the same file).
[[nodiscard]] QImage cachedThumbnail(const QString& path, const std::filesystem::path& cacheFolder);

}  // namespace velvane::recordings
