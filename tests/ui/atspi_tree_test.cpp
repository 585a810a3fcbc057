// The screens as assistive technology sees them over AT-SPI. Runs inside a private session bus (see
// CMakeLists.txt) and starts its own virtual X display, the accessibility bus and the real
// application with the virtual camera; reads the accessible tree, and records through the elements'
// own accessible actions: Record, the recording screen's "Show Stop", Stop.
//
//   dbus-run-session -- atspi_tree_test path/to/velvane path/to/Xvfb
//
// Exit code 77 (skipped) when the AT-SPI bus launcher is missing, or when this machine cannot give
// a plain X client a working virtual display (the server's own log is printed then).

#include <QCoreApplication>
#include <QDataStream>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "tests/ui/virtual_display.h"

namespace {

const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");

struct Reference {
    QString service;
    QDBusObjectPath path;
};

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

struct Action {
    QString name;
    QString description;
    QString keyBinding;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Action& action) {
    argument.beginStructure();
    argument << action.name << action.description << action.keyBinding;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Action& action) {
    argument.beginStructure();
    argument >> action.name >> action.description >> action.keyBinding;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(Reference)
Q_DECLARE_METATYPE(Action)

namespace {

struct Element {
    QString path;
    QString role;
    QString name;
    QStringList actions;
    bool enabled = false;
};

struct Match {
    QString role;
    QString name;
    QString action;
    [[nodiscard]] bool matches(const Element& e) const {
        return (role.isNull() || e.role == role) && (name.isNull() || e.name == name) &&
               (action.isNull() || e.actions.contains(action));
    }
    [[nodiscard]] QString describe() const {
        return QStringLiteral("role '%1' name '%2' action '%3'").arg(role, name, action);
    }
};

class Failure {
public:
    explicit Failure(QString what) : what_(std::move(what)) {}
    [[nodiscard]] const QString& what() const { return what_; }

private:
    QString what_;
};

// The application's accessible elements, read afresh on every call.
class Tree {
public:
    Tree(QDBusConnection bus, QString service) : bus_(std::move(bus)), service_(std::move(service)) {}

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 5000);
    }

    [[nodiscard]] std::vector<Element> elements() const {
        std::vector<Element> all;
        collect(kRoot, all, 0);
        return all;
    }

    [[nodiscard]] std::optional<Element> find(const Match& match) const {
        for (const Element& element : elements()) {
            if (match.matches(element)) return element;
        }
        return std::nullopt;
    }

    Element waitFor(const QString& what, const Match& match) const {
        const QDeadlineTimer deadline(30000);  // generous: the machine may be busy
        while (!deadline.hasExpired()) {
            if (auto element = find(match)) return *element;
            QThread::msleep(150);
        }
        throw Failure(what + QStringLiteral(": nothing matches ") + match.describe());
    }

    void expectAbsent(const QString& what, const Match& match) const {
        if (find(match)) throw Failure(what + QStringLiteral(": found ") + match.describe());
    }

    void doAction(const Element& element, const QString& action) const {
        const int index = static_cast<int>(element.actions.indexOf(action));
        if (index < 0) throw Failure(QStringLiteral("no action ") + action + QStringLiteral(" on ") + element.name);
        call(element.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
    }

    [[nodiscard]] Element read(const QString& path) const {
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
        if (actions.type() == QDBusMessage::ReplyMessage && !actions.arguments().isEmpty()) {
            const auto list = qdbus_cast<QList<Action>>(actions.arguments().constFirst());
            for (const Action& action : list) element.actions.append(action.name);
        }
        const QDBusMessage state = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (!state.arguments().isEmpty()) {
            const auto words = qdbus_cast<QList<uint>>(state.arguments().constFirst());
            element.enabled = !words.isEmpty() && (words.constFirst() & (1U << 8)) != 0;  // ATSPI_STATE_ENABLED
        }
        return element;
    }

    [[nodiscard]] QString describe() const {
        QString text;
        for (const Element& e : elements()) {
            text += QStringLiteral("  %1 [%2] %3\n").arg(e.role, e.name, e.actions.join(QLatin1Char(',')));
        }
        return text;
    }

private:
    void collect(const QString& path, std::vector<Element>& all, int depth) const {
        all.push_back(read(path));
        if (depth > 30) return;
        const QDBusMessage children = call(path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (children.arguments().isEmpty()) return;
        for (const Reference& child : qdbus_cast<QList<Reference>>(children.arguments().constFirst())) {
            collect(child.path.path(), all, depth + 1);
        }
    }

    QDBusConnection bus_;
    QString service_;
};

// Retries `attempt` until it yields a value or the time is up.
template <class T>
std::optional<T> poll(int milliseconds, const std::function<std::optional<T>()>& attempt) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (auto value = attempt()) return value;
        QThread::msleep(100);
    }
    return std::nullopt;
}

void scenario(const Tree& tree) {
    auto m = [](const char* role, const char* name, const char* action = nullptr) {
        return Match{role ? QString::fromUtf8(role) : QString(), name ? QString::fromUtf8(name) : QString(),
                     action ? QString::fromUtf8(action) : QString()};
    };

    // The setup screen: a header, labelled buttons, the switch; no Stop.
    tree.waitFor(QStringLiteral("title"), m("heading", "Velvane"));
    tree.waitFor(QStringLiteral("Recordings"), m("push button", "Recordings", "Press"));
    tree.waitFor(QStringLiteral("Privacy & Support"), m("push button", "Privacy & Support", "Press"));
    tree.waitFor(QStringLiteral("microphone"), m("check box", "Microphone", "Toggle"));
    Element record = tree.waitFor(QStringLiteral("Record"), m("push button", "Record", "Press"));
    tree.expectAbsent(QStringLiteral("no Stop on the setup screen"), m(nullptr, "Stop"));

    // Record through the button's own action once the preview runs (it is enabled then).
    const auto ready = poll<Element>(60000, [&]() -> std::optional<Element> {
        Element now = tree.read(record.path);
        return now.enabled ? std::optional<Element>(now) : std::nullopt;
    });
    if (!ready) throw Failure(QStringLiteral("Record never became enabled"));
    tree.doAction(*ready, QStringLiteral("Press"));

    // Recording: the indicator and the screen's action; nothing of the setup screen, no hidden Stop.
    tree.waitFor(QStringLiteral("indicator"), m("label", "Recording"));
    const Element surface = tree.waitFor(QStringLiteral("recording screen"), m(nullptr, nullptr, "Show Stop"));
    tree.expectAbsent(QStringLiteral("setup screen hidden"), m(nullptr, "Record"));
    tree.expectAbsent(QStringLiteral("setup screen hidden"), m("heading", "Velvane"));
    tree.expectAbsent(QStringLiteral("hidden Stop"), m(nullptr, "Stop"));

    tree.doAction(surface, QStringLiteral("Show Stop"));
    const Element stop = tree.waitFor(QStringLiteral("Stop shown"), m("push button", "Stop", "Press"));
    tree.waitFor(QStringLiteral("action renamed"), m(nullptr, nullptr, "Hide Stop"));

    // Stop: saved; the setup screen is back with its status line.
    tree.doAction(stop, QStringLiteral("Press"));
    tree.waitFor(QStringLiteral("setup screen back"), m("push button", "Record"));
    tree.waitFor(QStringLiteral("status line"), m(nullptr, "Recording saved."));
    tree.expectAbsent(QStringLiteral("recording screen gone"), m(nullptr, nullptr, "Hide Stop"));
}

// SIGTERM (what a logout or a shutdown sends) to the window while it records: the recording is
// stopped and saved as Stop does, and the window quits. One more finished clip, nothing in progress.
void terminateWhileRecording(const Tree& tree, QProcess& velvane, const QString& data) {
    const Match recordButton{QStringLiteral("push button"), QStringLiteral("Record"), QStringLiteral("Press")};
    const Element record = tree.waitFor(QStringLiteral("Record again"), recordButton);
    const auto ready = poll<Element>(60000, [&]() -> std::optional<Element> {
        Element now = tree.read(record.path);
        return now.enabled ? std::optional<Element>(now) : std::nullopt;
    });
    if (!ready) throw Failure(QStringLiteral("Record never became enabled again"));
    tree.doAction(*ready, QStringLiteral("Press"));
    tree.waitFor(QStringLiteral("recording again"), Match{QStringLiteral("label"), QStringLiteral("Recording"), QString()});
    QThread::msleep(2500);

    ::kill(static_cast<pid_t>(velvane.processId()), SIGTERM);
    if (!velvane.waitForFinished(45000)) throw Failure(QStringLiteral("the window did not quit within 45 s of SIGTERM"));
    if (velvane.exitStatus() != QProcess::NormalExit || velvane.exitCode() != 0) {
        throw Failure(QStringLiteral("the window did not end cleanly after SIGTERM (exit code %1)").arg(velvane.exitCode()));
    }
    const QDir folder(data + QStringLiteral("/velvane/Documents/Recordings"));
    const QStringList left = folder.entryList({QStringLiteral("*.partial.mov")}, QDir::Files);
    if (!left.isEmpty()) throw Failure(QStringLiteral("a recording was left in progress: ") + left.join(' '));
    const QFileInfoList clips = folder.entryInfoList({QStringLiteral("*.mov")}, QDir::Files, QDir::Time);
    if (clips.size() != 2) throw Failure(QStringLiteral("expected two clips, found %1").arg(clips.size()));
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                            QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                            QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), clips.constFirst().filePath()});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) throw Failure(QStringLiteral("ffprobe could not read the clip"));
    const QString complaints = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    // "170," and an empty line for the side data (the rotation).
    const int frames = QString::fromUtf8(probe.readAllStandardOutput()).section(',', 0, 0).trimmed().toInt();
    if (!complaints.isEmpty() || frames < 30) {
        throw Failure(QStringLiteral("the clip saved on SIGTERM does not play: %1 frames; %2").arg(frames).arg(complaints));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc < 3) {
        out << "usage: atspi_tree_test path/to/velvane path/to/Xvfb\n";
        return 2;
    }
    if (!QFileInfo(kLauncher).isExecutable()) {
        out << "skipped: no AT-SPI bus launcher\n";
        return 77;
    }
    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<QList<Reference>>();
    qDBusRegisterMetaType<Action>();
    qDBusRegisterMetaType<QList<Action>>();

    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        out << "FAIL: no session bus (run inside dbus-run-session)\n";
        return 1;
    }

    velvane::uitest::VirtualDisplay display(QString::fromLocal8Bit(argv[2]), out);
    if (!display.reachable()) {
        out << "skipped: no working virtual display on this machine; the server said:\n" << display.log();
        return 77;
    }

    QProcess launcher;
    launcher.start(kLauncher, {QStringLiteral("--launch-immediately")});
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
    if (!address) {
        out << "FAIL: the accessibility bus did not come up\n";
        return 1;
    }
    QDBusConnection a11y = QDBusConnection::connectToBus(*address, QStringLiteral("a11y"));

    QTemporaryDir data;
    QProcess velvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("VELVANE_CAMERA"), QStringLiteral("virtual"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // A real window on the virtual display: the test suite itself runs with the offscreen platform,
    // which registers nothing with AT-SPI.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    velvane.setProcessEnvironment(environment);
    velvane.setProcessChannelMode(QProcess::MergedChannels);
    velvane.start(QString::fromLocal8Bit(argv[1]), {});

    int result = 0;
    std::optional<Tree> tree;
    try {
        const auto service = poll<QString>(60000, [&]() -> std::optional<QString> {
            QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), kRoot,
                                                                  QStringLiteral("org.a11y.atspi.Accessible"),
                                                                  QStringLiteral("GetChildren"));
            const QDBusMessage reply = a11y.call(request);
            if (reply.arguments().isEmpty()) return std::nullopt;
            const auto apps = qdbus_cast<QList<Reference>>(reply.arguments().constFirst());
            if (apps.isEmpty()) return std::nullopt;
            return apps.constFirst().service;
        });
        if (!service) throw Failure(QStringLiteral("the application never registered with AT-SPI"));
        tree.emplace(a11y, *service);
        scenario(*tree);
        terminateWhileRecording(*tree, velvane, data.path());
        out << "PASS: the accessible tree follows the screens, and SIGTERM saves the recording\n";
    } catch (const Failure& failure) {
        out << "FAIL: " << failure.what() << "\n";
        if (tree) out << "tree:\n" << tree->describe();
        result = 1;
    }
    velvane.terminate();
    if (!velvane.waitForFinished(10000)) velvane.kill();
    if (result != 0) {
        out << "application output:\n" << velvane.readAll();
        out << "virtual display log:\n" << display.log();
    }
    launcher.terminate();
    launcher.waitForFinished(5000);
    return result;
}
