/*
 * Lowers one backlight and puts it back: levels are read straight from the folder, but written
 * through logind. setDimmed records the wish in wanted_, synchronise compares it with dim_ and
 * starts lower or bringBack, and the answer to their call runs synchronise again. The memory file
 * is written when dim_ is set and removed when it is cleared, so that a later process can finish
 * an undim this one never reached. restoreNow is the blocking way out, which the destructor takes.
 */
#include "platform/qt/logind_backlight.h"

#include <signal.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>

namespace velvane::platform::qt {

namespace {

// The recording log: dimming is part of how a recording looks.
Q_LOGGING_CATEGORY(backlightLog, "velvane.recording", QtWarningMsg)

QDBusMessage setBrightness(const QString& name, int level) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    // The level goes out as an unsigned integer because D-Bus matches argument types exactly and
    // SetBrightness takes two strings and a uint32.
    call << QStringLiteral("backlight") << name << static_cast<uint>(level);
    return call;
}

// Desktops prefer the backlight the firmware offers, then the platform's, then a raw one.
int typeRank(const QString& type) {
    if (type == QLatin1String("firmware")) return 0;
    if (type == QLatin1String("platform")) return 1;
    if (type == QLatin1String("raw")) return 2;
    return 3;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but
// belongs to another user. Zero and negative numbers are ruled out first, because kill would take
// them as process groups.
bool processRuns(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

LogindBacklight::LogindBacklight(QDBusConnection systemBus, std::optional<QString> folder,
                                 std::optional<QString> memoryFile)
    : bus_(std::move(systemBus)),
      folder_(folder.value_or(defaultFolder())),
      memoryFile_(memoryFile.value_or(defaultMemoryFile())) {
    // May leave a call pending, in which case a setDimmed right after construction waits for its
    // answer.
    restoreAfterCrash();
}

LogindBacklight::~LogindBacklight() { restoreNow(); }

QString LogindBacklight::defaultFolder() {
    const QString folder = qEnvironmentVariable("VELVANE_BACKLIGHT_DIR");
    return folder.isEmpty() ? QStringLiteral("/sys/class/backlight") : folder;
}

QString LogindBacklight::defaultMemoryFile() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/velvane/backlight");
}

void LogindBacklight::setDimmed(bool dimmed) {
    // Repeating the current wish does nothing, even after a refused dim: the next attempt comes
    // with a false followed by a true.
    if (dimmed == wanted_) return;
    wanted_ = dimmed;
    refused_ = false;  // a new request tries again
    synchronise();
}

void LogindBacklight::synchronise() {
    // Changes made while a call is out only update wanted_, so a dim, undim and dim in quick
    // succession come down to the last wish.
    if (pending_) return;  // the answer comes back here
    if (wanted_ && !dim_ && !refused_) {
        lower();
    } else if (!wanted_ && dim_) {
        bringBack();
    }
}

void LogindBacklight::lower() {
    const std::optional<QString> name = chooseBacklight();
    if (!name) {
        qCDebug(backlightLog).noquote() << "backlight: none under" << folder_ << "; the screen stays as it is";
        refused_ = true;
        return;
    }
    const std::optional<int> found = readLevel(*name);
    // At 1 there is nothing to lower, and at 0 writing 1 would make the screen brighter. An
    // unreadable level ends here too.
    if (!found || *found <= 1) {
        qCDebug(backlightLog).noquote() << "backlight:" << *name << "is at" << found.value_or(-1) << "already";
        refused_ = true;
        return;
    }
    dim_ = Dim{*name, *found, 1};
    // Written before the call goes out, so a crash at any point after the dim finds the old level
    // on disk. If the call never took effect, with 80 found and 1 to be set, the next start reads
    // 80 instead of 1 and leaves the screen alone.
    remember(*dim_);
    send(*name, dim_->lowered, true);
}

void LogindBacklight::bringBack() {
    if (const std::optional<Dim> dim = takeDim()) send(dim->name, dim->found, false);
}

std::optional<LogindBacklight::Dim> LogindBacklight::takeDim() {
    // Copied because the reset below destroys the original. dim_ must hold a value here; both
    // callers check that first.
    const Dim dim = *dim_;
    dim_.reset();
    forget();
    const std::optional<int> level = readLevel(dim.name);
    // An unreadable level compares unequal as well, so it counts as changed and nothing is
    // written.
    if (level != dim.lowered) {
        qCDebug(backlightLog).noquote() << "backlight:" << dim.name << "was changed meanwhile (" << level.value_or(-1)
                                        << "); left as it is";
        return std::nullopt;
    }
    return dim;
}

void LogindBacklight::send(const QString& name, int level, bool lowering) {
    if (!bus_.isConnected()) {
        qCDebug(backlightLog) << "backlight: no system bus; the screen stays as it is";
        // Only a dim has state to undo here; for an undim, takeDim has already cleared dim_ and
        // the file.
        if (lowering) {
            dim_.reset();
            forget();
            refused_ = true;
        }
        return;
    }
    // The handler keeps its own number, so that raising call_ in restoreNow is enough to make a
    // late answer do nothing.
    const std::uint64_t call = ++call_;
    pending_ = bus_.asyncCall(setBrightness(name, level), kCallTimeoutMs);
    pendingLowers_ = lowering;
    auto* watcher = new QDBusPendingCallWatcher(*pending_, &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, call](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (call != call_) return;  // restoreNow() has dealt with it
        pending_.reset();
        if (w->isError()) refusedCall(w->error().message());
        synchronise();
    });
}

void LogindBacklight::refusedCall(const QString& why) {
    qCDebug(backlightLog).noquote() << "backlight: logind did not set it:" << why;
    // A failed undim is not retried: takeDim gave up the level found before the call was sent.
    if (!pendingLowers_) return;
    // Nothing was lowered: nothing to bring back.
    dim_.reset();
    forget();
    refused_ = true;
}

void LogindBacklight::restoreNow() {
    // Cleared first, so that no later synchronise dims again.
    wanted_ = false;
    if (pending_) {
        // The call must be settled before takeDim reads the level. With a dim still on its way,
        // the old level would be read, taken for someone else's change, and the screen would then
        // go dark with nothing left to restore it.
        pending_->waitForFinished();  // bounded by the call's timeout
        ++call_;                      // its watcher has nothing left to do
        const bool failed = pending_->isError();
        const QString why = failed ? pending_->error().message() : QString();
        pending_.reset();
        if (failed) refusedCall(why);
    }
    if (!dim_) return;
    const std::optional<Dim> dim = takeDim();
    if (!dim || !bus_.isConnected()) return;
    // Blocks because the event loop may not run again to deliver an answer.
    const QDBusMessage reply = bus_.call(setBrightness(dim->name, dim->found), QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCDebug(backlightLog).noquote() << "backlight: logind did not set it:" << reply.errorMessage();
    }
}

void LogindBacklight::restoreAfterCrash() {
    if (memoryFile_.isEmpty()) return;
    QFile file(memoryFile_);
    if (!file.open(QIODevice::ReadOnly)) return;
    // Content that is not valid JSON gives an empty object: pid becomes 0, which counts as not
    // running, and the empty name below ends the restore.
    const QJsonObject memory = QJsonDocument::fromJson(file.read(4096)).object();
    file.close();
    const qint64 pid = memory.value(QStringLiteral("pid")).toInteger();
    // Another Velvane that is still running has dimmed it: it brings it back itself.
    if (pid != ::getpid() && processRuns(pid)) return;
    // Removed before the values are checked, so a leftover file is acted on at most once.
    forget();
    const QString name = memory.value(QStringLiteral("backlight")).toString();
    const int found = memory.value(QStringLiteral("found")).toInt();
    const int lowered = memory.value(QStringLiteral("lowered")).toInt();
    // The name becomes part of a path, and a slash could lead out of folder_. The level must still
    // be the lowered one, the same rule as in takeDim.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || found <= 0 || readLevel(name) != lowered) return;
    qCDebug(backlightLog).noquote() << "backlight: bringing" << name << "back to" << found << "after a run that ended dimmed";
    send(name, found, false);
}

std::optional<QString> LogindBacklight::chooseBacklight() const {
    std::optional<QString> chosen;
    int chosenRank = 0;
    const QStringList names = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Skips entries without a positive maximum or a readable current level, since lower could
        // do nothing with them.
        if (readLevel(name, "max_brightness").value_or(0) <= 0 || !readLevel(name)) continue;
        QFile typeFile(folder_ + QLatin1Char('/') + name + QStringLiteral("/type"));
        const QString type =
            typeFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(typeFile.read(64)).trimmed() : QString();
        const int rank = typeRank(type);
        // Strictly less, so among equal types the first by name wins: a raw "a" (2) gives way to a
        // firmware "b" (0), but not to a raw "c".
        if (!chosen || rank < chosenRank) {
            chosen = name;
            chosenRank = rank;
        }
    }
    return chosen;
}

std::optional<int> LogindBacklight::readLevel(const QString& name, const char* file) const {
    QFile level(folder_ + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(file));
    if (!level.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    // sysfs values end in a newline, hence the trim.
    const int value = QString::fromLatin1(level.read(32)).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void LogindBacklight::remember(const Dim& dim) const {
    if (memoryFile_.isEmpty()) return;
    const QString folder = QFileInfo(memoryFile_).absolutePath();
    if (!QDir().mkpath(folder)) return;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and renames it on commit, so a crash midway cannot
    // leave half a record.
    QSaveFile file(memoryFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    const QJsonObject memory{{QStringLiteral("pid"), static_cast<qint64>(::getpid())},
                             {QStringLiteral("backlight"), dim.name},
                             {QStringLiteral("found"), dim.found},
                             {QStringLiteral("lowered"), dim.lowered}};
    file.write(QJsonDocument(memory).toJson(QJsonDocument::Compact));
    // A failure here costs only the restore after a crash; the dim itself goes on.
    if (!file.commit()) qCDebug(backlightLog).noquote() << "backlight: could not write" << memoryFile_;
}

void LogindBacklight::forget() const {
    if (!memoryFile_.isEmpty()) QFile::remove(memoryFile_);
}

}  // namespace velvane::platform::qt
