#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/dispatch.h"

namespace velvane::platform {

// Delivers tasks to the Qt event loop of the main thread, in the order dispatched.
// Safe to call from any thread.
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject* receiver = QCoreApplication::instance()) : receiver_(receiver) {}

    void async(Task task) override {
        if (!receiver_) return;  // the application is gone: nothing left to deliver to
        QMetaObject::invokeMethod(receiver_.data(), std::move(task), Qt::QueuedConnection);
    }

private:
    QPointer<QObject> receiver_;
};

}  // namespace velvane::platform
