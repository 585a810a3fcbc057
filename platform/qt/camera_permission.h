#pragma once

#include <QDBusConnection>
#include <QObject>
#include <filesystem>
#include <optional>

#include "platform/qt/device_access.h"
#include "platform/services.h"

namespace velvane::platform::qt {

// Where the sandbox marker and the camera nodes are, and how a node is tried (tests replace these).
struct CameraPermissionOptions {
    std::filesystem::path sandboxMarker = "/.flatpak-info";
    std::filesystem::path deviceDirectory = "/dev";
    NodeOpener openNode = qt::openNode;
};

// Camera access on Linux.
//
// Inside a Flatpak-style sandbox (the marker file /.flatpak-info exists) and with the desktop
// portal's Camera interface on the session bus, access is the portal's to give:
//   - not determined until the portal has granted it in this run: prepare() then asks through
//     AccessCamera. The portal remembers the user's answer, so a later request is answered without
//     a dialog; a denial is not cached here, so each return to the foreground asks again and sees a
//     permission the user has changed in the meantime;
//   - authorised once granted (for the rest of the run), or when the portal reports no camera
//     (the built-in virtual camera needs no permission).
// Otherwise the device nodes decide, and nothing is ever "not determined": authorised when a camera
// node opens, when none exists (the virtual camera), or when the nodes fail for other reasons than
// permission (busy, gone: the engine reports those); denied when every camera node refuses with
// EACCES or EPERM. "Restricted" is never reported.
class LinuxCameraPermission final : public QObject, public CameraPermission {
    Q_OBJECT

public:
    explicit LinuxCameraPermission(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                   CameraPermissionOptions options = {},
                                   QObject* parent = nullptr);

    [[nodiscard]] AuthorizationStatus authorizationStatus() override;
    // Outside the sandbox the handler is called at once with the device check's answer; inside,
    // on the main thread when the portal answers (false when the portal call fails).
    void requestAccess(std::function<void(bool granted)> handler) override;

    [[nodiscard]] bool usesPortal();

private:
    [[nodiscard]] AuthorizationStatus deviceStatus() const;
    // The portal's IsCameraPresent; absent when the portal cannot be asked.
    [[nodiscard]] std::optional<bool> portalCameraPresent();

    QDBusConnection bus_;
    CameraPermissionOptions options_;
    bool granted_ = false;  // the portal granted access in this run
    unsigned requests_ = 0;
};

}  // namespace velvane::platform::qt
