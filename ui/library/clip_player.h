#pragma once

// Playback of one clip, shown in this item: a view of the platform's movie player.
//
// The picture goes, made no larger than it is shown, to a picture item (the live preview's kind,
// platform/qt/video_picture.h) that this item creates and fills itself with, on Wayland and X11
// and whatever the scene graph draws with. Main thread only.

#include <QQuickItem>
#include <QString>
#include <memory>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "platform/gst/playback/picture_orientation.h"
#include "platform/movie_player.h"

namespace velvane::recordings {

using platform::gst::uprightTurn;

class ClipPlayer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The movie file's local path. Set once, before the item completes.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // Seconds; the duration is 0 until known.
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // True when the picture is drawn in this item.
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)
    // True once the player reported that it cannot play the file.
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    // The clockwise turn (0, 90, 180, 270) the picture is shown with, from the track's display
    // matrix; known once the first picture is ready.
    Q_PROPERTY(int pictureRotation READ pictureRotation NOTIFY pictureRotationChanged)

public:
    explicit ClipPlayer(QQuickItem* parent = nullptr);
    ~ClipPlayer() override;

    [[nodiscard]] QString source() const { return source_; }
    void setSource(const QString& source);
    [[nodiscard]] bool playing() const { return playing_; }
    [[nodiscard]] double position() const { return position_; }
    [[nodiscard]] double duration() const { return duration_; }
    [[nodiscard]] bool hasPicture() const { return videoItem_ != nullptr; }
    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] int pictureRotation() const { return pictureRotation_; }

    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePlaying();
    Q_INVOKABLE void seek(double seconds);

signals:
    void sourceChanged();
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void failedChanged();
    void hasPictureChanged();
    void pictureRotationChanged();

private slots:
    void setUp();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void createVideoItem();
    void handle(platform::PlaybackEvent event);
    void updateDuration();
    void updatePosition();
    void setPlaying(bool playing);
    void setFailed();
    void updatePictureRotation();
    void layOutVideoItem();
    void limitFrameSize();

    QString source_;
    QQuickItem* videoItem_ = nullptr;  // a child of this item; null without a picture
    QTimer positionTimer_;
    // Made once the picture has somewhere to go; declared after what its events reach.
    std::unique_ptr<platform::MoviePlayer> player_;
    bool playing_ = false;
    bool ended_ = false;
    bool failed_ = false;
    double position_ = 0;
    double duration_ = 0;
    int pictureRotation_ = 0;
};

}  // namespace velvane::recordings
