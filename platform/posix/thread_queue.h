#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch.h"

namespace velvane::platform {

// A serial queue backed by one worker thread of its own.
//
// The queue may be destroyed from one of its own tasks (its owner released there); the worker then
// finishes that task and exits on its own instead of joining itself. Tasks still queued at
// destruction, delayed ones included, are dropped.
class ThreadSerialQueue final : public SerialQueue {
public:
    explicit ThreadSerialQueue(std::string label);
    ~ThreadSerialQueue() override;
    ThreadSerialQueue(const ThreadSerialQueue&) = delete;
    ThreadSerialQueue& operator=(const ThreadSerialQueue&) = delete;

    void async(Task task) override;
    // Queues the task once `delay` has passed (behind whatever is queued by then).
    void asyncAfter(std::chrono::steady_clock::duration delay, Task task);
    // Runs `work` on the worker, behind what is queued, and returns once it has run; from a task of
    // this queue it runs at once (waiting for itself would never end). For the owner only: a queue
    // being destroyed drops the work, and the wait would not end either.
    void sync(const std::function<void()>& work);
    [[nodiscard]] bool isCurrent() const override;
    [[nodiscard]] const std::string& label() const { return label_; }

private:
    // Shared between the queue object and its worker, so the worker can outlive the object.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        std::multimap<std::chrono::steady_clock::time_point, Task> later;
        bool closing = false;
    };
    static void work(std::shared_ptr<State> state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace velvane::platform
