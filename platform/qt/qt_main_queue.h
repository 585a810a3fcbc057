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
        // Qt moves the delivery into an object of its own on the posting thread and calls it on the
        // main thread: the delivery itself is handed over too.
        Delivery(Delivery&& other) noexcept : task_(std::move(other.task_)) { handOver(this); }
        Delivery& operator=(Delivery&&) = delete;
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        ~Delivery() {
            takeOver(this);
            if (task_) takeOver(task_.get());
        }
        void operator()() {
            takeOver(this);
            takeOver(task_.get());
            (*task_)();
            handOver(task_.get());
            handOver(this);
        }

    private:
        std::unique_ptr<Task> task_;
    };

    QPointer<QObject> receiver_;
};

}  // namespace velvane::platform
