#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/posix/file_descriptor.h"
#include "platform/qt/device_access.h"
#include "platform/sandbox.h"
#include "platform/services.h"

namespace velvane::platform::qt {

// Where the sandbox marker and the camera nodes are, how a node is tried, and how long the portal
// may take (tests replace these).
struct CameraPermissionOptions {
    std::filesystem::path sandboxMarker = kSandboxMarker;
    std::filesystem::path deviceDirectory = "/dev";
    NodeOpener openNode = qt::openNode;
    // A method call's reply (the portal answers those at once).
    std::chrono::milliseconds callTimeout{5000};
    // The user's answer to the portal's question; past it the question is withdrawn and counted as
    // not answered.
    std::chrono::milliseconds answerTimeout{std::chrono::minutes(2)};
};

// How the last request through the portal ended.
enum class PortalOutcome {
    none,         // nothing asked yet
    granted,      // access granted and the PipeWire remote handed on
    refused,      // the user (or the portal's stored choice) refused
    unavailable,  // no camera portal answered in time: no desktop portal, or one without cameras
    noRemote,     // access granted, but the portal gave no PipeWire remote to reach the cameras by
};

// Camera access on Linux.
//
// Inside a Flatpak-style sandbox (the marker file /.flatpak-info exists) access is the camera
// portal's to give, and cameras are reached only through the PipeWire remote it opens:
//   - not determined until the portal has granted it in this run: prepare() then asks through
//     AccessCamera and, granted, opens the remote with OpenPipeWireRemote and hands it to the
//     remote handler before it reports the grant. The portal remembers the user's answer, so a
//     later request is answered without a dialog; a denial is not cached here, so each return to
//     the foreground asks again and sees a permission the user has changed in the meantime;
//   - authorised once granted, for the rest of the run.
// Nothing waits on the portal: every call is asynchronous and bounded (the options' timeouts).
// Otherwise the device nodes decide, and nothing is ever "not determined": authorised when a camera
// node opens, when none exists (the virtual camera), or when the nodes fail for other reasons than
// permission (busy, gone: the engine reports those); denied when every camera node refuses with
// EACCES or EPERM. "Restricted" is never reported. Main thread only.
class LinuxCameraPermission final : public QObject, public CameraPermission {
    Q_OBJECT

public:
    using RemoteHandler = std::function<void(FileDescriptor remote)>;

    explicit LinuxCameraPermission(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                   CameraPermissionOptions options = {},
                                   QObject* parent = nullptr);

    [[nodiscard]] AuthorizationStatus authorizationStatus() override;
    // Outside the sandbox the handler is called at once with the device check's answer; inside,
    // on the main thread when the portal's conversation is over (false unless it granted access
    // and gave a remote).
    void requestAccess(std::function<void(bool granted)> handler) override;

    // Receives the portal's PipeWire remote (the capture platform lists and opens cameras through
    // it); called on the main thread before the grant is reported.
    void setRemoteHandler(RemoteHandler handler) { remoteHandler_ = std::move(handler); }

    // Only the built-in virtual camera is used (asked for by name): it needs no portal, in a
    // sandbox or not.
    void setVirtualCameraOnly(bool virtualOnly) { virtualOnly_ = virtualOnly; }

    [[nodiscard]] bool usesPortal() const { return !virtualOnly_ && runsSandboxed(options_.sandboxMarker); }
    [[nodiscard]] PortalOutcome lastOutcome() const { return outcome_; }

private:
    [[nodiscard]] AuthorizationStatus deviceStatus() const;
    void portalAnswered(PortalOutcome outcome, FileDescriptor remote, const std::function<void(bool)>& handler);

    QDBusConnection bus_;
    CameraPermissionOptions options_;
    RemoteHandler remoteHandler_;
    bool virtualOnly_ = false;
    bool granted_ = false;  // the portal granted access in this run
    PortalOutcome outcome_ = PortalOutcome::none;
    unsigned requests_ = 0;
};

}  // namespace velvane::platform::qt
