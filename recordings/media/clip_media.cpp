#include "recordings/media/clip_media.h"

#include <sys/stat.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <utility>

#include "platform/gst/gst_ref.h"
#include "platform/movie/movie_file.h"

namespace velvane::recordings {

namespace {

using platform::gst::BusRef;
using platform::gst::ElementRef;
using platform::gst::ErrorRef;
using platform::gst::MessageRef;
using platform::gst::SampleRef;

// A broken or strange file must not hold a worker for long.
constexpr GstClockTime kPrerollTimeout = 5 * GST_SECOND;
// A cached picture larger than this is not one we wrote.
constexpr qint64 kMaxThumbnailBytes = 1 << 20;

// Sets the pipeline to NULL whatever way the function leaves.
struct StopOnExit {
    GstElement* pipeline;
    ~StopOnExit() { gst_element_set_state(pipeline, GST_STATE_NULL); }
};

}  // namespace

std::optional<ClipInfo> readClipInfo(const QString& path) {
    const auto contents = platform::movie::inspect(QFile::encodeName(path).toStdString());
    if (!contents || !contents->playable()) return std::nullopt;
    return ClipInfo{contents->seconds, contents->audioSamples > 0};
}

QImage makeThumbnail(const QString& path) {
    // A pipe or a device would block the reader for good; a link could lead anywhere.
    struct stat named {};
    if (::lstat(QFile::encodeName(path).constData(), &named) != 0 || !S_ISREG(named.st_mode)) return {};

    GError* rawError = nullptr;
    const bool initialised = gst_init_check(nullptr, nullptr, &rawError);
    const ErrorRef initError = ErrorRef::adopt(std::exchange(rawError, nullptr));
    if (!initialised) return {};

    // Only the first video track is demultiplexed and decoded; sound is left unlinked. The picture is
    // turned as the track's orientation asks, scaled to the thumbnail's width with square pixels
    // (the height follows the picture's shape), and only then converted.
    const QByteArray description =
        "filesrc name=source ! qtdemux name=demux demux.video_0 ! queue ! decodebin ! videoflip video-direction=auto ! "
        "videoscale ! video/x-raw,width=" + QByteArray::number(kThumbnailSide) + ",pixel-aspect-ratio=1/1 ! "
        "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false max-buffers=1";
    const ElementRef pipeline = ElementRef::sink(gst_parse_launch(description.constData(), &rawError));
    const ErrorRef parseError = ErrorRef::adopt(std::exchange(rawError, nullptr));
    if (!pipeline || parseError) return {};
    const StopOnExit stop{pipeline.get()};

    const ElementRef source = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
    const ElementRef sink = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    if (!source || !sink) return {};
    // The file name is a property, never part of the description: any byte may be in it.
    const QByteArray fileName = QFile::encodeName(path);
    g_object_set(source.get(), "location", fileName.constData(), nullptr);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return {};
    const BusRef bus = BusRef::adopt(gst_element_get_bus(pipeline.get()));
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    const MessageRef message = MessageRef::adopt(gst_bus_timed_pop_filtered(bus.get(), kPrerollTimeout, types));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ASYNC_DONE) return {};

    const SampleRef sample = SampleRef::adopt(gst_app_sink_try_pull_preroll(GST_APP_SINK(sink.get()), 0));
    if (!sample) return {};
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) return {};
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    QImage picture;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    if (width > 0 && height > 0 && stride >= width * 4 && map.size >= static_cast<gsize>(stride) * static_cast<gsize>(height)) {
        // A copy: the buffer goes back to the decoder below.
        picture = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
    }
    gst_buffer_unmap(buffer, &map);
    if (picture.isNull()) return {};
    return picture.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::optional<ClipInfo> cachedClipInfo(const QString& path, const std::filesystem::path& cacheFolder) {
    const auto key = clipCacheKey(QFile::encodeName(path).toStdString());
    if (!key) return std::nullopt;
    if (auto cached = readCachedInfo(cacheFolder, *key)) return cached;
    auto info = readClipInfo(path);
    if (info) (void)writeCacheFile(infoPath(cacheFolder, *key), encodeClipInfo(*info));
    return info;
}

QImage cachedThumbnail(const QString& path, const std::filesystem::path& cacheFolder) {
    const auto key = clipCacheKey(QFile::encodeName(path).toStdString());
    if (!key) return {};
    const std::filesystem::path stored = thumbnailPath(cacheFolder, *key);
    QFile file(QString::fromStdString(stored.string()));
    if (file.size() > 0 && file.size() <= kMaxThumbnailBytes && file.open(QIODevice::ReadOnly)) {
        // Believed only when it is a picture of a thumbnail's size.
        QImageReader reader(&file, "png");
        const QSize size = reader.size();
        if (size.isValid() && size.width() <= kThumbnailSide && size.height() <= kThumbnailSide) {
            QImage picture = reader.read();
            if (!picture.isNull()) return picture;
        }
        file.close();
    }
    if (std::filesystem::exists(noThumbnailPath(cacheFolder, *key))) return {};

    QImage picture = makeThumbnail(path);
    if (picture.isNull()) {
        (void)writeCacheFile(noThumbnailPath(cacheFolder, *key), "");
        return {};
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (picture.save(&out, "png")) (void)writeCacheFile(stored, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    return picture;
}

}  // namespace velvane::recordings
