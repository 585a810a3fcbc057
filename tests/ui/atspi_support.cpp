/*
 * Reads and operates another process's window through AT-SPI, the accessibility protocol on a
 * D-Bus bus of its own. startPrivateDesktop() brings up a display and then that bus,
 * applicationService() turns a process id into a service name there, and Tree walks a service's
 * elements. Each lookup reads the tree afresh, so an Element is a snapshot that can go stale.
 * waitFor(), expectAbsent() and doAction() throw Failure on a mismatch.
 */
#include "tests/ui/atspi_support.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFileInfo>

namespace velvane::atspi {

// The fields go out in wire order, signature (so). Registration needs this writer as well as the
// reader, even for a type that is merely received.
QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference) {
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference) {
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Action& action) {
    argument.beginStructure();
    argument << action.name << action.description << action.keyBinding;
    argument.endStructure();
    return argument;
}
// The order must stay name, description, key binding: all three are strings, so a swap would still
// decode, with the wrong text in each field.
const QDBusArgument& operator>>(const QDBusArgument& argument, Action& action) {
    argument.beginStructure();
    argument >> action.name >> action.description >> action.keyBinding;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<QList<Reference>>();
    qDBusRegisterMetaType<Action>();
    qDBusRegisterMetaType<QList<Action>>();
}

bool Match::matches(const Element& e) const {
    // A null field is a wildcard, and those that are set must all hold. Null differs from empty: a
    // non-null empty name matches just the elements without a name.
    return (role.isNull() || e.role == role) && (name.isNull() || e.name == name) &&
           (action.isNull() || e.actions.contains(action));
}

QString Match::describe() const { return QStringLiteral("role '%1' name '%2' action '%3'").arg(role, name, action); }

// --- Tree

QDBusMessage Tree::call(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(service_, path, interface, method);
    message.setArguments(arguments);
    // Blocks for up to five seconds. A failed call throws nothing and comes back as an error
    // message, so callers look at the reply before reading it.
    return bus_.call(message, QDBus::Block, 5000);
}

std::vector<Element> Tree::elements() const {
    std::vector<Element> all;
    collect(kRoot, all, 0);
    return all;
}

std::optional<Element> Tree::find(const Match& match) const {
    for (const Element& element : elements()) {
        if (match.matches(element)) return element;
    }
    return std::nullopt;
}

Element Tree::waitFor(const QString& what, const Match& match, int milliseconds) const {
    const QDeadlineTimer deadline(milliseconds);
    // Each try walks the whole tree and the deadline is checked between tries, so slow replies can
    // stretch the wait past `milliseconds`. A timeout of 0 throws without looking.
    while (!deadline.hasExpired()) {
        if (auto element = find(match)) return *element;
        QThread::msleep(150);
    }
    throw Failure(what + QStringLiteral(": nothing matches ") + match.describe());
}

void Tree::expectAbsent(const QString& what, const Match& match) const {
    if (find(match)) throw Failure(what + QStringLiteral(": found ") + match.describe());
}

void Tree::doAction(const Element& element, const QString& action) const {
    // DoAction takes a position in the GetActions list, not a name: with actions Press and
    // SetFocus, SetFocus is 1. The position dates from when the element was read, so pass one
    // fresh from a lookup.
    const int index = static_cast<int>(element.actions.indexOf(action));
    if (index < 0) throw Failure(QStringLiteral("no action ") + action + QStringLiteral(" on ") + element.name);
    call(element.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
}

Element Tree::read(const QString& path) const {
    Element element;
    element.path = path;
    const QDBusMessage name = call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    if (!name.arguments().isEmpty()) {
        element.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }
    const QDBusMessage role = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
    if (!role.arguments().isEmpty()) element.role = role.arguments().constFirst().toString();
    const QDBusMessage actions = call(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
    // An element without the Action interface answers with an error, which can carry its text as
    // an argument. Checking the type keeps that text from being decoded as a list and leaves the
    // actions empty.
    if (actions.type() == QDBusMessage::ReplyMessage && !actions.arguments().isEmpty()) {
        const auto list = qdbus_cast<QList<Action>>(actions.arguments().constFirst());
        for (const Action& action : list) element.actions.append(action.name);
    }
    const QDBusMessage state = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
    if (!state.arguments().isEmpty()) {
        const auto words = qdbus_cast<QList<uint>>(state.arguments().constFirst());
        // The state set arrives as 32-bit words, the first holding states 0 to 31, which covers
        // both bits tested here. A first word of 0x02000100 means enabled and showing, 0x100
        // enabled but not showing.
        const uint low = words.isEmpty() ? 0U : words.constFirst();
        element.enabled = (low & (1U << 8)) != 0;   // ATSPI_STATE_ENABLED
        element.showing = (low & (1U << 25)) != 0;  // ATSPI_STATE_SHOWING
    }
    return element;
}

QRect Tree::extents(const QString& path) const {
    // The argument is uint(0) because QtDBus would send a plain int with signature i, and
    // GetExtents expects u.
    const QDBusMessage reply =
        call(path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(0)});  // screen
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return {x, y, width, height};
}

QString Tree::describe() const {
    QString text;
    for (const Element& e : elements()) {
        text += QStringLiteral("  %1 [%2] %3%4\n")
                    .arg(e.role, e.name, e.actions.join(QLatin1Char(',')), e.enabled ? QString() : QStringLiteral(" (disabled)"));
    }
    return text;
}

void Tree::collect(const QString& path, std::vector<Element>& all, int depth) const {
    // Added before the depth check, so an element at depth 31 is listed but its children are not.
    // The limit keeps a cycle in the tree from recursing without end.
    all.push_back(read(path));
    if (depth > 30) return;
    const QDBusMessage children = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (children.arguments().isEmpty()) return;
    for (const Reference& child : qdbus_cast<QList<Reference>>(children.arguments().constFirst())) {
        // The child's own service name is dropped: call() sends to service_, so the walk takes the
        // whole tree to live in one service.
        collect(child.path.path(), all, depth + 1);
    }
}

// --- AccessibilityBus

AccessibilityBus::AccessibilityBus() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return;
    launcher_.start(kLauncher, {QStringLiteral("--launch-immediately")});
    // The launcher needs time to claim org.a11y.Bus, so an error from Set or an empty reply to
    // GetAddress counts as not yet. connection_ stays empty if no address arrives.
    const auto address = poll<QString>(10000, [&]() -> std::optional<QString> {
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                             QVariant::fromValue(QDBusVariant(true))});
        if (session.call(enable).type() != QDBusMessage::ReplyMessage) return std::nullopt;
        const QDBusMessage reply = session.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().constFirst().toString();
    });
    // QtDBus connection names are process-wide and the destructor disconnects by this same name,
    // so keep one AccessibilityBus at a time.
    if (address) connection_ = QDBusConnection::connectToBus(*address, QStringLiteral("a11y"));
}

AccessibilityBus::~AccessibilityBus() {
    if (connection_) QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    launcher_.terminate();
    if (!launcher_.waitForFinished(5000)) launcher_.kill();
}

std::optional<QString> AccessibilityBus::applicationService(qint64 pid, int milliseconds) const {
    // Needs connection_ to be set. The registry's children are the applications, and the
    // accessibility bus itself is asked for each one's process id, since unique names differ from
    // bus to bus. An application registers some time after it starts, so no match means try again.
    return poll<QString>(milliseconds, [&]() -> std::optional<QString> {
        const QDBusMessage reply = connection_->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), kRoot, QStringLiteral("org.a11y.atspi.Accessible"),
            QStringLiteral("GetChildren")));
        if (reply.arguments().isEmpty()) return std::nullopt;
        for (const Reference& app : qdbus_cast<QList<Reference>>(reply.arguments().constFirst())) {
            QDBusMessage owner = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
            owner.setArguments({app.service});
            const QDBusMessage answer = connection_->call(owner);
            if (!answer.arguments().isEmpty() && answer.arguments().constFirst().toLongLong() == pid) return app.service;
        }
        return std::nullopt;
    });
}

QProcessEnvironment applicationEnvironment(const QString& dataHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("VELVANE_CAMERA"), QStringLiteral("virtual"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // A real window on the virtual display: the test suite itself runs with the offscreen platform,
    // which registers nothing with AT-SPI.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// Missing tools give exit code 77, reported as skipped; a missing session bus or an accessibility
// bus that stays down gives 1, a failure. An early return leaves the later members unset, so check
// exitCode before using display or a11y.
PrivateDesktop startPrivateDesktop(const QString& server, QTextStream& out, const QString& size) {
    PrivateDesktop desktop;
    if (!QFileInfo(kLauncher).isExecutable()) {
        out << "skipped: no AT-SPI bus launcher\n";
        desktop.exitCode = 77;
        return desktop;
    }
    registerTypes();
    if (!QDBusConnection::sessionBus().isConnected()) {
        out << "FAIL: no session bus (run inside dbus-run-session)\n";
        desktop.exitCode = 1;
        return desktop;
    }
    desktop.display =
        std::make_unique<uitest::VirtualDisplay>(server, out, size, qEnvironmentVariable("VELVANE_TEST_DISPLAY"));
    if (!desktop.display->reachable()) {
        out << "skipped: no working virtual display on this machine; the server said:\n" << desktop.display->log();
        desktop.exitCode = 77;
        return desktop;
    }
    desktop.a11y = std::make_unique<AccessibilityBus>();
    if (!desktop.a11y->connected()) {
        out << "FAIL: the accessibility bus did not come up\n";
        desktop.exitCode = 1;
    }
    return desktop;
}

}  // namespace velvane::atspi
