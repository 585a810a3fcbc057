#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include "platform/capture.h"

namespace velvane::state {
class SessionHandle;
}

namespace velvane::ui {

// Connects the preview's video item to the capture session and keeps the rotation rule applied.
// The item shows the session's frames directly (the session hands them, turned by the preview
// connection's angle, to the picture item); this object only tells the session which item to
// feed, applies the rule to the connection, and notices when a picture reached the item. Main
// thread only.
class CameraPreviewBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The recorder state's `session` (a SessionHandle).
    Q_PROPERTY(QObject* session READ session WRITE setSession NOTIFY sessionChanged)
    // The video item frames are drawn into; null while there is none.
    Q_PROPERTY(QObject* videoItem READ videoItem WRITE setVideoItem NOTIFY videoItemChanged)
    // The preview connection's angle after the last refresh (0 without a connection).
    Q_PROPERTY(double rotationAngle READ rotationAngle NOTIFY rotationAngleChanged)
    // True once a picture of the session went into the window's scene (since it was attached).
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY pictureShownChanged)
    // Whether the picture can be seen at all; the screen says false while it is covered or its
    // window is minimised, and the session then stops converting frames for it.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // Whether the item's window is exposed: the compositor draws it. A Wayland compositor stops a
    // window's frames while it is out of sight (another workspace, covered), and Qt reports it
    // unexposed; frames are then not prepared for the item either. True without a window system
    // that says otherwise.
    Q_PROPERTY(bool windowExposed READ windowExposed NOTIFY windowExposedChanged)

public:
    explicit CameraPreviewBridge(QObject* parent = nullptr);
    ~CameraPreviewBridge() override;

    [[nodiscard]] QObject* session() const;
    void setSession(QObject* session);
    [[nodiscard]] QObject* videoItem() const { return videoItem_.data(); }
    void setVideoItem(QObject* item);
    [[nodiscard]] double rotationAngle() const { return rotationAngle_; }
    [[nodiscard]] bool pictureShown() const { return pictureShown_; }
    [[nodiscard]] bool shown() const { return shown_; }
    [[nodiscard]] bool windowExposed() const { return windowExposed_; }
    void setShown(bool shown);

    // Applies the rotation rule to the preview connection and publishes its angle. The screen
    // calls this whenever it redraws the preview.
    Q_INVOKABLE void refresh();
    // pictureShown goes false, and true again with the next picture that reaches the item.
    Q_INVOKABLE void awaitPicture();

signals:
    void sessionChanged();
    void videoItemChanged();
    void rotationAngleChanged();
    void shownChanged();
    void pictureShownChanged();
    void windowExposedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void detach();
    // Tells the session how the attached item shows now (when that changed).
    void updateDisplay();
    void setPictureShown(bool shown);
    // Follows the attached item's window: its expose events.
    void watchWindow();
    void updateExposed();

    QPointer<state::SessionHandle> session_;
    QPointer<QObject> videoItem_;
    // What is attached now, so that it is detached from the same session it was attached to.
    QPointer<state::SessionHandle> attachedSession_;
    // The attached item as the session knows it.
    class ItemSurface final : public platform::PreviewSurface {
    public:
        explicit ItemSurface(QObject* item) : item_(item) {}
        [[nodiscard]] void* nativeItem() const override { return item_; }
        [[nodiscard]] QObject* item() const { return item_; }

    private:
        QObject* item_;
    };
    std::unique_ptr<ItemSurface> attached_;
    double rotationAngle_ = 0;
    bool shown_ = true;
    bool pictureShown_ = false;
    bool windowExposed_ = true;
    QPointer<QWindow> window_;  // the item's window whose expose events are watched
    QMetaObject::Connection frames_;  // the attached item's sink announcing a picture
    std::optional<platform::PreviewDisplay> sentDisplay_;  // what the attached item's session heard last
};

}  // namespace velvane::ui
