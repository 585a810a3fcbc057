#pragma once

// The desktop's own "save file" chooser, through the XDG desktop portal (FileChooser.SaveFile on
// the session bus). Asks once per call to saveFile(); answers with exactly one of chosen, cancelled
// or unavailable. `unavailable` means there is no portal to ask (no session bus, no portal
// service, a portal without a file chooser, or no answer to the call within a few seconds): the
// caller then shows a dialog of its own. Once the portal has taken the request, the wait is the
// user's, as with any dialog. Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>
#include <QtQml/qqmlregistration.h>

namespace velvane::recordings {

class PortalFileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // True from saveFile() until one of the answers.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Uses the session bus, connected on the first saveFile(); none when the session announces no
    // bus (no DBUS_SESSION_BUS_ADDRESS, no $XDG_RUNTIME_DIR/bus), so that asking never starts one.
    explicit PortalFileChooser(QObject* parent = nullptr);
    PortalFileChooser(QDBusConnection bus, QObject* parent);
    ~PortalFileChooser() override;

    [[nodiscard]] bool busy() const { return !requestPath_.isEmpty() || callPending_; }

    // Opens the chooser titled `title`, proposing `proposedName` in `folder` (a local file URL; the
    // portal may prefer its own), with `acceptLabel` on the button that saves. Ignored while busy.
    Q_INVOKABLE void saveFile(const QString& title, const QString& proposedName, const QUrl& folder,
                              const QString& acceptLabel);

signals:
    void chosen(const QUrl& file);
    void cancelled();
    void unavailable();
    void busyChanged();

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void listen(const QString& path);
    void stopListening();

    std::optional<QDBusConnection> bus_;  // unset: the session bus, looked up when first needed
    QString requestPath_;
    bool callPending_ = false;
    bool answered_ = false;  // the Response came, perhaps before the reply to the call
    int requests_ = 0;
};

}  // namespace velvane::recordings
