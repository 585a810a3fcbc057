#pragma once

#include <QObject>

#include "platform/capture.h"

namespace velvane::state {

// The capture engine's session as QML can pass it around: the setup screen hands it to the camera
// preview item, which attaches its video item to the session. It neither starts nor configures the
// session; the capture engine does that. Main thread only.
class SessionHandle final : public QObject {
    Q_OBJECT

public:
    explicit SessionHandle(platform::SessionRef session, QObject* parent = nullptr)
        : QObject(parent), session_(std::move(session)) {}

    [[nodiscard]] platform::CaptureSession& session() const { return *session_; }
    [[nodiscard]] const platform::SessionRef& sessionRef() const { return session_; }

private:
    platform::SessionRef session_;
};

}  // namespace velvane::state
