#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>

#include "platform/dispatch.h"
#include "platform/handover.h"

namespace velvane::platform {

// Delivers tasks to the Qt event loop of the main thread, in the order dispatched.
// Safe to call from any thread.
class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject* receiver = QCoreApplication::instance()) : receiver_(receiver) {}

    void async(Task task) override {
        if (!receiver_) return;  // the application is gone: nothing left to deliver to
        QMetaObject::invokeMethod(receiver_.data(), Delivery(std::move(task)), Qt::QueuedConnection);
    }

private:
    // The task on its way: Qt runs it on the main thread and destroys it on whichever thread lets
    // go of it last, ordered by Qt's own atomics (see handover.h).
    class Delivery {
    public:
        explicit Delivery(Task task) : task_(std::make_unique<Task>(std::move(task))) { handOver(task_.get()); }
        Delivery(Delivery&&) noexcept = default;
        Delivery& operator=(Delivery&&) noexcept = default;
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        ~Delivery() {
            if (task_) takeOver(task_.get());
        }
        void operator()() {
            takeOver(task_.get());
            (*task_)();
            handOver(task_.get());
        }

    private:
        std::unique_ptr<Task> task_;
    };

    QPointer<QObject> receiver_;
};

}  // namespace velvane::platform
