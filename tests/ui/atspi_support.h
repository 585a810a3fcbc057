#pragma once

// What the tests that drive the real window need besides a virtual display (virtual_display.h): the
// accessibility bus, and the application's accessible elements read and driven over AT-SPI. The test program runs
// inside a private session bus (dbus-run-session).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include "tests/ui/virtual_display.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velvane::atspi {

inline const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
inline const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

struct Reference {
    QString service;
    QDBusObjectPath path;
};

struct Action {
    QString name;
    QString description;
    QString keyBinding;
};

// Registers the D-Bus types above; call once before the first call on the accessibility bus.
void registerTypes();

struct Element {
    QString path;
    QString role;
    QString name;
    QStringList actions;
    bool enabled = false;
    bool showing = false;
};

struct Match {
    QString role;
    QString name;
    QString action;
    [[nodiscard]] bool matches(const Element& e) const;
    [[nodiscard]] QString describe() const;
};

class Failure {
public:
    explicit Failure(QString what) : what_(std::move(what)) {}
    [[nodiscard]] const QString& what() const { return what_; }

private:
    QString what_;
};

// Retries `attempt` every `intervalMs` until it yields a value or `milliseconds` are up.
template <class T>
std::optional<T> poll(int milliseconds, const std::function<std::optional<T>()>& attempt, int intervalMs = 100);

// One application's accessible elements, read afresh on every call.
class Tree {
public:
    Tree(QDBusConnection bus, QString service) : bus_(std::move(bus)), service_(std::move(service)) {}

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const;

    [[nodiscard]] std::vector<Element> elements() const;
    [[nodiscard]] std::optional<Element> find(const Match& match) const;
    // Waits at most `milliseconds` for an element that matches; throws Failure otherwise.
    Element waitFor(const QString& what, const Match& match, int milliseconds = 30000) const;
    void expectAbsent(const QString& what, const Match& match) const;
    void doAction(const Element& element, const QString& action) const;
    [[nodiscard]] Element read(const QString& path) const;
    // The element's box in screen coordinates; empty when it has none.
    [[nodiscard]] QRect extents(const QString& path) const;
    [[nodiscard]] QString describe() const;

private:
    void collect(const QString& path, std::vector<Element>& all, int depth) const;

    QDBusConnection bus_;
    QString service_;
};

// The accessibility bus of this session, started by the AT-SPI bus launcher and switched on.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    [[nodiscard]] bool connected() const { return connection_.has_value(); }
    [[nodiscard]] const QDBusConnection& connection() const { return *connection_; }
    // The bus name of the application with this process id once it has registered, waiting at most
    // `milliseconds`.
    [[nodiscard]] std::optional<QString> applicationService(qint64 pid, int milliseconds) const;

private:
    QProcess launcher_;
    std::optional<QDBusConnection> connection_;
};

// The environment that makes the application show its real window on the virtual display and
// register with AT-SPI, with the virtual camera and its recordings under `dataHome`.
[[nodiscard]] QProcessEnvironment applicationEnvironment(const QString& dataHome);

// What a test of the real window needs around it: the AT-SPI bus launcher, the session bus (the
// test runs inside dbus-run-session), a private X server (`server`, e.g. /usr/bin/Xvfb) of `size`,
// and the accessibility bus. When something is missing, `exitCode` is how the test ends (77:
// skipped, 1: failed) and `out` has been told why. VELVANE_TEST_DISPLAY (":160") pins the
// display's number; otherwise the server picks a free one.
struct PrivateDesktop {
    std::unique_ptr<uitest::VirtualDisplay> display;
    std::unique_ptr<AccessibilityBus> a11y;
    int exitCode = 0;
};
[[nodiscard]] PrivateDesktop startPrivateDesktop(const QString& server, QTextStream& out, const QString& size);

// --- template definitions

template <class T>
std::optional<T> poll(int milliseconds, const std::function<std::optional<T>()>& attempt, int intervalMs) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (auto value = attempt()) return value;
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
    return std::nullopt;
}

}  // namespace velvane::atspi

Q_DECLARE_METATYPE(velvane::atspi::Reference)
Q_DECLARE_METATYPE(velvane::atspi::Action)
