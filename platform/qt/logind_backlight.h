#pragma once

// The display's backlight, set through logind: an unprivileged session may not write
// /sys/class/backlight/<name>/brightness itself, but logind's SetBrightness on the caller's session
// (org.freedesktop.login1.Session at /org/freedesktop/login1/session/auto) writes it for it.
//
// Dimming remembers the level found and lowers it to 1, the lowest level above zero; undimming sets
// the level found back, unless the level is no longer the one set here (the user or the desktop
// changed it meanwhile: theirs stays). Calls are made one at a time, each answered before the next,
// so a quick dim and undim cannot land in the wrong order.
//
// A crash must not leave the screen dark: while dimmed, the level found is kept in a small file
// under $XDG_RUNTIME_DIR (velvane/backlight, with the process id), and the next start restores it
// from there when its process is gone and the level is still the one set.
//
// The backlight is the first under the folder (VELVANE_BACKLIGHT_DIR, else /sys/class/backlight) by
// type, as desktops choose: "firmware", then "platform", then "raw". No backlight, no logind or a
// refused call: nothing changes, and the debug log says so once for each attempt. Main thread.

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/services.h"

namespace velvane::platform::qt {

class LogindBacklight final : public Backlight {
public:
    // How long one call to logind may take before it counts as unanswered.
    static constexpr int kCallTimeoutMs = 1000;

    // `folder` and `memoryFile` default to the environment's (see above); an empty memory file
    // means no memory. Restores what a crashed run left dimmed.
    explicit LogindBacklight(QDBusConnection systemBus = QDBusConnection::systemBus(),
                             std::optional<QString> folder = std::nullopt,
                             std::optional<QString> memoryFile = std::nullopt);
    // Undims, waiting for logind at most kCallTimeoutMs per call.
    ~LogindBacklight() override;
    LogindBacklight(const LogindBacklight&) = delete;
    LogindBacklight& operator=(const LogindBacklight&) = delete;

    void setDimmed(bool dimmed) override;
    // Undims and waits for it (bounded as above): before the process ends without unwinding.
    void restoreNow();

    // Dimmed here (or a dim is on its way).
    [[nodiscard]] bool dimmed() const { return dim_.has_value(); }
    // A call to logind is on its way.
    [[nodiscard]] bool busy() const { return pending_.has_value(); }

    [[nodiscard]] static QString defaultFolder();
    [[nodiscard]] static QString defaultMemoryFile();

private:
    struct Dim {
        QString name;
        int found = 0;
        int lowered = 0;
    };

    // Brings the backlight in line with `wanted_`, one call at a time.
    void synchronise();
    void lower();
    void bringBack();
    // Forgets the dim; returns it unless the level is no longer the one set here.
    [[nodiscard]] std::optional<Dim> takeDim();
    void send(const QString& name, int level, bool lowering);
    void refusedCall(const QString& why);
    void restoreAfterCrash();
    [[nodiscard]] std::optional<QString> chooseBacklight() const;
    [[nodiscard]] std::optional<int> readLevel(const QString& name, const char* file = "brightness") const;
    void remember(const Dim& dim) const;
    void forget() const;

    QDBusConnection bus_;
    QString folder_;
    QString memoryFile_;
    QObject context_;  // owns the pending-call watchers
    bool wanted_ = false;
    bool refused_ = false;  // the last attempt to dim failed: no retry until asked again
    std::optional<Dim> dim_;
    std::optional<QDBusPendingCall> pending_;  // one call at a time
    bool pendingLowers_ = false;
    std::uint64_t call_ = 0;  // the latest call; answers to older ones are ignored
};

}  // namespace velvane::platform::qt
