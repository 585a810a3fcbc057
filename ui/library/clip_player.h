#pragma once

// Playback of one clip through a GStreamer playbin, shown in this item.
//
// Where the scene graph draws through a graphics interface (OpenGL, Vulkan: on Wayland and X11
// alike), the picture goes, made no larger than it is shown, to a VideoOutput of Qt Multimedia
// that this item creates and fills itself with. Elsewhere (the software renderer) the player
// still plays, keeps time and plays the sound, but shows no picture. Main thread only.

#include <QQuickItem>
#include <QString>
#include <optional>
#include <string_view>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "platform/gst/bus_observer.h"
#include "platform/gst/gst_ref.h"

namespace velvane::recordings {

// The clockwise turn, in degrees (0, 90, 180 or 270), that shows a picture upright, from the value
// of GStreamer's image-orientation tag ("rotate-90"; the demuxer derives it from the track's display
// matrix). Mirrored orientations ("flip-rotate-90") and anything unknown give nullopt: the picture is
// then shown as stored.
[[nodiscard]] std::optional<int> uprightTurn(std::string_view imageOrientation);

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
    // Called on whichever thread posts the message; hands what matters to the main thread.
    bool busMessage(GstMessage* message);

    void createVideoItem();
    void buildPipeline();
    void start();
    void applyState();
    void handle(GstMessageType type);
    void updateDuration();
    void updatePosition();
    void setPlaying(bool playing);
    void setFailed();
    void updatePictureRotation();
    void layOutVideoItem();
    void limitFrameSize();

    QString source_;
    platform::gst::ElementRef pipeline_;
    std::unique_ptr<platform::gst::BusObserver> bus_;  // the pipeline's
    QQuickItem* videoItem_ = nullptr;  // a child of this item; null without a picture
    platform::gst::ElementRef frameSize_;  // the filter that keeps frames at the item's size
    QTimer positionTimer_;
    QTimer prerollBound_;  // a file that shows no first picture in this time cannot be played
    bool playing_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool started_ = false;  // the pipeline may leave NULL: the picture has somewhere to go
    double position_ = 0;
    double duration_ = 0;
    int pictureRotation_ = 0;
};

}  // namespace velvane::recordings
