/*
 * Reads clip lengths, sound and pictures on the global thread pool and hands them to QML items.
 * Both types work alike: a setter clears the old answer, cancels the question behind it through
 * renew(), and starts a new one through ask(). The shared cancel flag links item and worker, and
 * setters and destructors set it. Members are changed only in the final callback, on the item's
 * own thread.
 */
#include "ui/library/clip_media_loader.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <functional>
#include <utility>
#include <vector>

#include "recordings/clip_cache.h"
#include "recordings/media/clip_media.h"

namespace velvane::recordings {

namespace {

// Runs `work` on a pool thread unless cancelled first, then `done` with its result on `context`'s
// thread, unless `context` is gone or the question was cancelled meanwhile.
template <class Result>
void ask(QObject* context, std::shared_ptr<std::atomic<bool>> cancelled, std::function<Result()> work,
         std::function<void(Result)> done) {
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start([receiver, cancelled, work = std::move(work), done = std::move(done)]() mutable {
        if (cancelled->load()) return;
        Result result = work();
        if (cancelled->load()) return;
        QObject* target = receiver.data();
        if (target == nullptr) return;
        QMetaObject::invokeMethod(
            target,
            [cancelled, done = std::move(done), result = std::move(result)]() mutable {
                // Checked once more on the receiving thread, because the item may have moved on to
                // another question while this answer waited in the event queue.
                if (!cancelled->load()) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// A fresh question, the previous one (if any) cancelled.
std::shared_ptr<std::atomic<bool>> renew(std::shared_ptr<std::atomic<bool>>& flag) {
    // Each question gets a flag of its own. Clearing the old flag for reuse would bring the
    // earlier work back to life, since that work still holds it.
    if (flag) flag->store(true);
    flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

}  // namespace

ClipSummary::~ClipSummary() {
    if (cancelled_) cancelled_->store(true);
}

void ClipSummary::setPaths(const QStringList& paths) {
    if (paths == paths_) return;
    paths_ = paths;
    emit pathsChanged();
    known_ = false;
    seconds_ = 0;
    sound_ = false;
    emit summaryChanged();
    // Done before the test for an empty list, so that clearing the paths also drops an answer
    // still on its way.
    const auto cancelled = renew(cancelled_);
    if (paths_.isEmpty()) return;
    using Infos = std::vector<std::optional<ClipInfo>>;
    // The worker reads its own copy of the paths, as paths_ may change on this object's thread
    // meanwhile.
    ask<Infos>(
        this, cancelled,
        [paths = paths_, cancelled] {
            Infos infos;
            const auto folder = clipCacheFolder();
            for (const QString& path : paths) {
                if (cancelled->load()) break;
                infos.push_back(cachedClipInfo(path, folder));
            }
            return infos;
        },
        [this](Infos infos) {
            if (static_cast<qsizetype>(infos.size()) != paths_.size()) return;
            // Parts of 60 and 30.5 seconds, only one of them with sound, give 90.5 and true. The
            // totals are gathered in locals, so an unknown length leaves the members at their
            // cleared values.
            double seconds = 0;
            bool sound = false;
            for (const auto& info : infos) {
                if (!info) return;  // a length unknown: no total to show
                seconds += info->seconds;
                sound = sound || info->sound;
            }
            known_ = true;
            seconds_ = seconds;
            sound_ = sound;
            emit summaryChanged();
        });
}

ClipThumbnail::ClipThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // The radius is a MEMBER property without a setter of its own, so its change signal is what
    // triggers the repaint.
    connect(this, &ClipThumbnail::radiusChanged, this, [this] { update(); });
}

ClipThumbnail::~ClipThumbnail() {
    if (cancelled_) cancelled_->store(true);
}

void ClipThumbnail::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    emit pathChanged();
    // Dropped at once, or the previous clip's picture would stay on view under the new path.
    picture_ = QImage();
    update();
    const auto cancelled = renew(cancelled_);
    if (path_.isEmpty()) {
        setStatus(Status::Failed);
        return;
    }
    setStatus(Status::Loading);
    ask<QImage>(
        this, cancelled, [path = path_] { return cachedThumbnail(path, clipCacheFolder()); },
        [this](QImage picture) {
            picture_ = std::move(picture);
            setStatus(picture_.isNull() ? Status::Failed : Status::Ready);
            update();
        });
}

void ClipThumbnail::setStatus(Status status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void ClipThumbnail::paint(QPainter* painter) {
    // Also keeps zero sizes out of the divisions below.
    if (picture_.isNull() || width() <= 0 || height() <= 0) return;
    // Cropped to the item's shape, centred.
    const QSizeF target(width(), height());
    QSizeF source = picture_.size();
    // The larger ratio fills the item and crops the rest: for a 1600 by 900 picture in a 100 by
    // 100 item it is 100/900, which selects a 900 by 900 area starting 350 pixels from the left.
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    source = QSizeF(target.width() / scale, target.height() / scale);
    const QRectF from((picture_.width() - source.width()) / 2, (picture_.height() - source.height()) / 2, source.width(),
                      source.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (radius_ > 0) {
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(0, 0), target), radius_, radius_);
        painter->setClipPath(corners);
    }
    painter->drawImage(QRectF(QPointF(0, 0), target), picture_, from);
}

}  // namespace velvane::recordings
