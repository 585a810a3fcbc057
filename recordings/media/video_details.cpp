#include "recordings/media/video_details.h"

#include "platform/movie/mov_atoms.h"
#include "platform/movie/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "platform/posix/file_descriptor.h"
#include "platform/gst/gst_ref.h"
#include "platform/handover.h"
#include "recordings/media/details_text.h"

namespace velvane::recordings {

namespace {

using platform::FileDescriptor;
using platform::gst::ErrorRef;
using platform::gst::GlibString;
using platform::gst::ObjectListRef;
using platform::gst::Ref;

// Long enough for a slow disk, short enough that a broken file cannot hold a worker (and, at
// exit, the application) for long.
constexpr GstClockTime kDiscoveryTimeout = 10 * GST_SECOND;

// The first video track of the movie: still-image streams are not tracks of a movie.
const GstDiscovererVideoInfo* firstVideoTrack(GList* videoStreams) {
    for (GList* item = videoStreams; item != nullptr; item = item->next) {
        const auto* video = static_cast<const GstDiscovererVideoInfo*>(item->data);
        if (!gst_discoverer_video_info_is_image(video)) return video;
    }
    return nullptr;
}

enum class MovieIndex { present, missing, unknown };

// QuickTime and MP4 files are a sequence of top-level boxes. A movie is readable only with its
// index, the "moov" box. A file cut short before or inside its index (an interrupted copy)
// is told apart here because the discoverer does not always report such a file and then waits
// for its whole timeout.
MovieIndex findMovieIndex(int fd, std::uint64_t fileSize) {
    constexpr std::string_view kTopLevelTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot",
                                                   "uuid", "meta", "moof", "mfra", "styp", "sidx", "pdin"};
    constexpr int kMaxBoxes = 4096;
    std::uint64_t offset = 0;
    for (int box = 0; box < kMaxBoxes && offset < fileSize; ++box) {
        if (fileSize - offset < 8) return MovieIndex::missing;
        std::array<std::uint8_t, 16> header{};
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(header.size(), fileSize - offset));
        if (::pread(fd, header.data(), wanted, static_cast<off_t>(offset)) != static_cast<ssize_t>(wanted)) {
            return MovieIndex::unknown;
        }
        const std::string_view type(reinterpret_cast<const char*>(header.data()) + 4, 4);
        if (box == 0 && std::find(std::begin(kTopLevelTypes), std::end(kTopLevelTypes), type) ==
                            std::end(kTopLevelTypes)) {
            return MovieIndex::unknown;  // not a QuickTime file: the discoverer decides
        }
        const auto atom = platform::mov::readHeader(std::span(header).first(wanted), offset, fileSize);
        if (!atom || atom->size > fileSize - offset) return MovieIndex::missing;
        if (atom->type == platform::mov::fourcc("moov")) return MovieIndex::present;
        offset = atom->end();
    }
    return offset >= fileSize ? MovieIndex::missing : MovieIndex::unknown;
}

// Only a regular file that can be opened and is not a movie without its index goes to the
// discoverer: it waits for its whole timeout when the file cannot be opened, and opening a pipe
// would block its thread for good.
bool isWorthDiscovering(const QByteArray& fileName) {
    struct stat info {};
    if (::stat(fileName.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const FileDescriptor file(::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return false;
    return findMovieIndex(file.get(), static_cast<std::uint64_t>(info.st_size)) != MovieIndex::missing;
}

// Runs one discovery on a pool thread and hands the answer to the waiting future.
class DiscoveryTask final : public QRunnable {
public:
    DiscoveryTask(QString path, QPromise<std::optional<VideoDetails>> promise)
        : path_(std::move(path)), promise_(std::move(promise)) {
        platform::handOver(this);  // to the pool thread, through Qt's own locks
    }

    void run() override {
        platform::takeOver(this);
        promise_.start();
        promise_.addResult(discoverVideoDetails(path_));
        promise_.finish();
    }

private:
    QString path_;
    QPromise<std::optional<VideoDetails>> promise_;
};

}  // namespace

std::optional<VideoDetails> discoverVideoDetails(const QString& path) {
    // The reasons for a failure are not needed: every failure means "no details".
    GError* rawError = nullptr;
    const bool initialised = gst_init_check(nullptr, nullptr, &rawError);
    const ErrorRef initError = ErrorRef::adopt(std::exchange(rawError, nullptr));
    if (!initialised) return std::nullopt;

    // File names are bytes: the same encoding Qt uses to open the file.
    const QByteArray fileName = QFile::encodeName(path);
    if (!isWorthDiscovering(fileName)) return std::nullopt;
    const GlibString uri(gst_filename_to_uri(fileName.constData(), &rawError));
    const ErrorRef uriError = ErrorRef::adopt(std::exchange(rawError, nullptr));
    if (!uri) return std::nullopt;

    const auto discoverer = Ref<GstDiscoverer>::adopt(gst_discoverer_new(kDiscoveryTimeout, &rawError));
    const ErrorRef createError = ErrorRef::adopt(std::exchange(rawError, nullptr));
    if (!discoverer) return std::nullopt;

    const auto info = Ref<GstDiscovererInfo>::adopt(gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    const ErrorRef discoverError = ErrorRef::adopt(std::exchange(rawError, nullptr));
    if (!info) return std::nullopt;
    // A missing decoder does not stop the container's track properties from being read.
    const GstDiscovererResult result = gst_discoverer_info_get_result(info.get());
    if (result != GST_DISCOVERER_OK && result != GST_DISCOVERER_MISSING_PLUGINS) return std::nullopt;

    const ObjectListRef videoStreams = ObjectListRef::adopt(gst_discoverer_info_get_video_streams(info.get()));
    const GstDiscovererVideoInfo* video = firstVideoTrack(videoStreams.get());
    if (video == nullptr) return std::nullopt;

    const guint width = gst_discoverer_video_info_get_width(video);
    const guint height = gst_discoverer_video_info_get_height(video);
    const guint rateNumerator = gst_discoverer_video_info_get_framerate_num(video);
    const guint rateDenominator = gst_discoverer_video_info_get_framerate_denom(video);
    const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
    // A zero size means the stream's caps carried none; 0/1 is GStreamer's "variable or unknown"
    // rate; neither is a value the details line can show.
    if (width == 0 || height == 0 || rateNumerator == 0 || rateDenominator == 0) return std::nullopt;
    if (!GST_CLOCK_TIME_IS_VALID(duration)) return std::nullopt;

    VideoDetails details;
    details.width = width;
    details.height = height;
    details.nominalFrameRate =
        static_cast<float>(static_cast<double>(rateNumerator) / static_cast<double>(rateDenominator));
    details.durationSeconds = static_cast<double>(duration) / static_cast<double>(GST_SECOND);
    const ObjectListRef audioStreams = ObjectListRef::adopt(gst_discoverer_info_get_audio_streams(info.get()));
    details.sound = audioStreams.get() != nullptr;
    // A clip whose finishing failed (a full disk) is still fragmented: the discoverer's length comes
    // from the first fragments only. Its real length is what every fragment holds.
    if (const auto contents = platform::movie::inspect(QFile::encodeName(path).toStdString()); contents && !contents->finished) {
        details.durationSeconds = contents->seconds;
    }
    return details;
}

void loadVideoDetails(const QString& path, QObject* context,
                      std::function<void(std::optional<VideoDetails>)> done) {
    if (context == nullptr) return;  // nobody to answer
    using Watcher = QFutureWatcher<std::optional<VideoDetails>>;
    QPromise<std::optional<VideoDetails>> promise;
    // The watcher lives on the caller's thread and receives the answer there. It is not a child
    // of `context`, so that `done` may destroy the context without destroying the watcher under
    // its own signal; a destroyed context takes the connection, and so `done`, away with it.
    auto* watcher = new Watcher;
    QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &Watcher::finished, context, [watcher, done = std::move(done)]() mutable {
        std::optional<VideoDetails> details;
        if (watcher->future().resultCount() > 0) details = watcher->future().result();
        watcher->deleteLater();
        auto callback = std::move(done);
        callback(std::move(details));
    });
    watcher->setFuture(promise.future());
    QThreadPool::globalInstance()->start(new DiscoveryTask(path, std::move(promise)));
}

void loadDetailsText(const QString& path, const QLocale& locale, QObject* context,
                     std::function<void(std::optional<QString>)> done) {
    loadVideoDetails(path, context, [locale, done = std::move(done)](std::optional<VideoDetails> details) {
        if (!details) {
            done(std::nullopt);
            return;
        }
        done(detailsText(details->width, details->height, details->nominalFrameRate, details->durationSeconds,
                         locale, details->sound));
    });
}

}  // namespace velvane::recordings
