#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velvane::platform {

// One thread says that something is done; others wait for it, for good or for a bounded time.
// What the completing thread did before `complete()` is seen by a waiter once its wait returns true.
// (std::promise and std::future would serve, but libstdc++ waits for them on a futex that
// ThreadSanitizer cannot see: everything after such a wait would look unordered to it.)
class Completion {
public:
    void complete() {
        // Notified under the lock: a waiter that returns may destroy this object at once.
        std::lock_guard lock(mutex_);
        done_ = true;
        wake_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return done_; });
    }

    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> bound) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, bound, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

}  // namespace velvane::platform
