/*
 * Plays one movie inside a QML item. setUp() creates the video item and the player once the
 * component is complete and in a window, and play() or pause() may be called before that. The
 * player reports back through handle(), which updates the duration, rotation, end and failure
 * state, while a timer polls the position during playback. The flags playing_, ended_ and failed_
 * decide what each call may still do; nothing here clears a failure.
 */
#include "ui/library/clip_player.h"

#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/capture.h"
#include "platform/gst/playback/gst_movie_player.h"
#include "platform/qt/video_picture.h"
#include "ui/library/property_update.h"

namespace velvane::recordings {

namespace {

// Five position updates a second while playing.
constexpr int kPositionIntervalMs = 200;

// The picture as the player sees it: the picture item this item made.
class ItemPicture final : public platform::PreviewSurface {
public:
    explicit ItemPicture(QQuickItem* item) : item_(item) {}
    [[nodiscard]] void* nativeItem() const override { return item_; }

private:
    QQuickItem* item_;
};

}  // namespace

ClipPlayer::ClipPlayer(QQuickItem* parent) : QQuickItem(parent) {
    positionTimer_.setInterval(kPositionIntervalMs);
    connect(&positionTimer_, &QTimer::timeout, this, &ClipPlayer::updatePosition);
}

ClipPlayer::~ClipPlayer() = default;

void ClipPlayer::setSource(const QString& source) {
    if (source == source_) return;
    if (player_) {
        qWarning("ClipPlayer: the source is fixed once the player has started");
        return;
    }
    source_ = source;
    emit sourceChanged();
}

void ClipPlayer::componentComplete() {
    QQuickItem::componentComplete();
    setUp();
}

void ClipPlayer::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange && data.window != nullptr && isComponentComplete()) setUp();
}

void ClipPlayer::setUp() {
    // Called both on completion and on entering a window, in whichever order they come; the later
    // call finds both conditions met. The test on player_ keeps a move to another window from
    // creating a second player.
    if (player_ || failed_ || !isComponentComplete()) return;
    if (window() == nullptr) return;
    createVideoItem();
    // Lives only until this function returns, so it can be used only during the call below.
    const ItemPicture picture(videoItem_);
    player_ = platform::gst::makeMoviePlayer(std::filesystem::path(source_.toStdString()),
                                             videoItem_ != nullptr ? &picture : nullptr,
                                             [this](platform::PlaybackEvent event) { handle(event); });
    // The layout in createVideoItem() ran before there was a player to tell, so the limit is sent
    // now.
    limitFrameSize();
    // A play() that came before the player existed only set playing_; it takes effect here.
    if (playing_) player_->setPlaying(true);
}

void ClipPlayer::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layOutVideoItem();
}

void ClipPlayer::layOutVideoItem() {
    QQuickItem* item = videoItem_;
    if (item == nullptr) return;
    // A quarter turn swaps the sides: the item is laid out across the turned area and turned about
    // its centre, so that it covers this item exactly and fits the upright picture inside.
    const bool sideways = pictureRotation_ % 180 != 0;
    // For a 400 by 300 item and a turn of 90, the area is 300 by 400 at position (50, -50). Its
    // centre is (200, 150), the same as this item's, so once turned it covers 400 by 300.
    const QSizeF area = sideways ? QSizeF(height(), width()) : size();
    item->setTransformOrigin(QQuickItem::Center);
    item->setSize(area);
    item->setPosition(QPointF((width() - area.width()) / 2, (height() - area.height()) / 2));
    item->setRotation(pictureRotation_);
    limitFrameSize();
}

void ClipPlayer::limitFrameSize() {
    if (!player_ || videoItem_ == nullptr) return;
    // Frames no larger than the item shows them, in device pixels.
    if (videoItem_->width() <= 0 || videoItem_->height() <= 0) {
        player_->limitPictureSize(0, 0);
        return;
    }
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // The sides are those of the video item before its rotation. 320 units at a ratio of 1.5 give
    // 480 pixels, and a sliver that would round to 0 is raised to 1, so that 0 by 0 is sent only
    // for an item without an area.
    const int width = std::max(1, static_cast<int>(std::lround(videoItem_->width() * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(videoItem_->height() * ratio)));
    player_->limitPictureSize(width, height);
}

void ClipPlayer::updatePictureRotation() {
    if (!player_) return;
    const int turn = player_->pictureTurn();
    if (turn == pictureRotation_) return;
    pictureRotation_ = turn;
    layOutVideoItem();
    emit pictureRotationChanged();
}

void ClipPlayer::createVideoItem() {
    auto* item = new platform::qt::VideoPicture(this);
    // Stored before the layout, which works on the member.
    videoItem_ = item;
    layOutVideoItem();
    emit hasPictureChanged();
}

void ClipPlayer::play() {
    if (failed_ || playing_) return;
    if (ended_) {
        ended_ = false;
        seek(0);
    }
    setPlaying(true);
    if (player_) player_->setPlaying(true);
}

void ClipPlayer::pause() {
    if (!playing_) return;
    setPlaying(false);
    if (player_) player_->setPlaying(false);
    // The timer has just stopped and its last reading may be up to one interval old, so the
    // position is read once more.
    updatePosition();
}

void ClipPlayer::togglePlaying() {
    if (playing_) {
        pause();
    } else {
        play();
    }
}

void ClipPlayer::seek(double target) {
    if (!player_ || !std::isfinite(target)) return;
    // A duration of 0 means it is not known yet, and then only the lower bound holds. With 12.5
    // seconds, a target of 20 becomes 12.5 and -3 becomes 0.
    if (duration_ > 0) target = std::clamp(target, 0.0, duration_);
    target = std::max(target, 0.0);
    ended_ = false;
    if (player_->seek(target)) {
        // Set here without waiting for the timer, which does not run while paused.
        position_ = target;
        emit positionChanged();
    }
}

void ClipPlayer::handle(platform::PlaybackEvent event) {
    switch (event) {
    case platform::PlaybackEvent::failed:
        setFailed();
        break;
    case platform::PlaybackEvent::ended:
        // Set first, because setPlaying() emits playingChanged: a handler that calls play() at
        // once must find ended_ set to start from the beginning, and updatePosition() depends on
        // it too.
        ended_ = true;
        setPlaying(false);
        updatePosition();
        break;
    case platform::PlaybackEvent::ready:
        updatePictureRotation();
        updateDuration();
        updatePosition();
        break;
    }
}

void ClipPlayer::updateDuration() {
    if (!player_) return;
    const std::optional<double> value = player_->duration();
    if (!value) return;
    updateProperty(this, duration_, *value, &ClipPlayer::durationChanged);
}

void ClipPlayer::updatePosition() {
    if (!player_) return;
    std::optional<double> value = player_->position();
    if (!value) return;
    // A finished clip shows its full length even if the player's last reading falls short of it.
    if (ended_ && duration_ > 0) value = duration_;
    updateProperty(this, position_, *value, &ClipPlayer::positionChanged);
}

// Changes only this item's state and timer; play(), pause() and setUp() tell the player
// themselves.
void ClipPlayer::setPlaying(bool playing) {
    if (playing == playing_) return;
    playing_ = playing;
    if (playing_) {
        positionTimer_.start();
    } else {
        positionTimer_.stop();
    }
    emit playingChanged();
}

void ClipPlayer::setFailed() {
    setPlaying(false);
    // A repeated failure stops playback again but is announced only once.
    if (failed_) return;
    failed_ = true;
    // Whatever the sink last drew would pass for the clip's picture.
    if (videoItem_ != nullptr) videoItem_->setVisible(false);
    emit failedChanged();
}

}  // namespace velvane::recordings
