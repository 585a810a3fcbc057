#pragma once

#include <QObject>
#include <memory>

class QWindow;

namespace velvane::uitest {

// The recorder state on the real platform (GStreamer with the virtual camera, the Linux services),
// wired as the application wires it, for screen tests that need the real live preview: a real
// window, OpenGL, the preview's pipeline branch. Recordings go to a temporary documents folder.
// One at a time per process.
class LiveHarness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* recorder READ recorder CONSTANT)

public:
    explicit LiveHarness(QObject* parent = nullptr);
    ~LiveHarness() override;

    [[nodiscard]] QObject* recorder() const;

    // The application state the recorder reads follows this window from now on.
    Q_INVOKABLE void watch(QWindow* window);

private:
    struct World;
    std::unique_ptr<World> world_;
};

}  // namespace velvane::uitest
