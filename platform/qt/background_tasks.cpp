#include "platform/qt/background_tasks.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace velvane::platform::qt {

LogindBackgroundTasks::LogindBackgroundTasks(QDBusConnection systemBus, std::chrono::milliseconds expiry)
    : bus_(std::move(systemBus)), expiry_(expiry) {}

// Open tasks release their locks with their file descriptors; their handlers are not called.
LogindBackgroundTasks::~LogindBackgroundTasks() = default;

BackgroundTaskIdentifier LogindBackgroundTasks::beginBackgroundTask(const std::string& name,
                                                                    std::function<void()> expirationHandler) {
    const BackgroundTaskIdentifier identifier = next_++;
    Task& task = tasks_[identifier];
    task.expirationHandler = std::move(expirationHandler);
    task.timer = std::make_unique<QTimer>();
    task.timer->setSingleShot(true);
    task.timer->setInterval(expiry_);
    QObject::connect(task.timer.get(), &QTimer::timeout, &context_, [this, identifier] { expire(identifier); });
    task.timer->start();
    takeInhibitor(identifier, name);
    return identifier;
}

void LogindBackgroundTasks::takeInhibitor(BackgroundTaskIdentifier identifier, const std::string& name) {
    if (!bus_.isConnected() || !(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Velvane") << QString::fromStdString(name)
         << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, identifier](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) return;  // no logind, or not allowed: the task runs without the lock
        const auto it = tasks_.find(identifier);
        // A task already ended or expired does not keep the lock: it closes with the reply.
        if (it == tasks_.end() || it->second.expired) return;
        it->second.lock = reply.value();
    });
}

void LogindBackgroundTasks::expire(BackgroundTaskIdentifier identifier) {
    const auto it = tasks_.find(identifier);
    if (it == tasks_.end() || it->second.expired) return;
    Task& task = it->second;
    task.expired = true;
    task.lock = QDBusUnixFileDescriptor();  // the time is over: release the lock now
    auto handler = std::move(task.expirationHandler);
    task.expirationHandler = nullptr;
    // The handler may end the task at once, erasing it: nothing of it is touched after this call.
    if (handler) handler();
}

void LogindBackgroundTasks::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    const auto it = tasks_.find(identifier);
    if (it == tasks_.end()) return;
    // Ending is allowed from the expiration handler, that is from inside the timer's own signal:
    // the timer is stopped now and deleted once that signal has returned.
    it->second.timer->stop();
    it->second.timer.release()->deleteLater();
    tasks_.erase(it);  // closes the lock
}

bool LogindBackgroundTasks::holdsInhibitor(BackgroundTaskIdentifier identifier) const {
    const auto it = tasks_.find(identifier);
    return it != tasks_.end() && it->second.lock.isValid();
}

}  // namespace velvane::platform::qt
