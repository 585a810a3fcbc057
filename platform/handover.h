#pragma once

// Data handed from one thread to another through GStreamer or Qt: a probe's or a handler's data given
// when it is installed and read on a streaming thread, a frame's memory freed on whichever thread
// drops the last reference, a task queued to the main thread and destroyed on either. GStreamer and
// Qt order these with their own locks and atomics, which wait on futexes directly, so
// ThreadSanitizer cannot see them and would report the data as raced. `handOver(p)` after the
// last write on the giving side and `takeOver(p)` before the first read on the receiving side tell
// it about the order the library guarantees. They compile to nothing in every other build.

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace velvane::platform {

inline void handOver([[maybe_unused]] const void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(data));
#endif
}

inline void takeOver([[maybe_unused]] const void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(data));
#endif
}

// Marks what a callback wrote to `data` as handed over when the callback returns: for state a
// streaming thread leaves that another thread reads once GStreamer lets it (an idle probe, a
// stopped pad), ordered by the pad's own lock.
class HandOverOnReturn {
public:
    explicit HandOverOnReturn(const void* data) : data_(data) {}
    HandOverOnReturn(const HandOverOnReturn&) = delete;
    HandOverOnReturn& operator=(const HandOverOnReturn&) = delete;
    ~HandOverOnReturn() { handOver(data_); }

private:
    const void* data_;
};

// A task queued to another thread through Qt's event queue (QMetaObject::invokeMethod with
// Qt::QueuedConnection): Qt moves it into an object of its own on the posting thread, runs it on
// the receiving one and destroys it on either, ordered by locks the sanitizer cannot see. Each
// move, run and destruction is marked as a hand-over of the task's own storage.
template <class Task>
class HandedOver {
public:
    explicit HandedOver(Task task) : task_(std::move(task)) { handOver(this); }
    HandedOver(HandedOver&& other) noexcept : task_((takeOver(&other), std::move(other.task_))) { handOver(this); }
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { takeOver(this); }

    void operator()() {
        takeOver(this);
        task_();
        handOver(this);
    }

private:
    Task task_;
};

template <class Task>
HandedOver<Task> handedOver(Task task) {
    return HandedOver<Task>(std::move(task));
}

}  // namespace velvane::platform
