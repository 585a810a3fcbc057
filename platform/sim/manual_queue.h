#pragma once

// Queues that tests drain by hand: no threads, no timing. A task runs only when the test calls
// runOne() or runAll(), on the test's own thread, in the order the tasks were queued.
//
//   sim::ManualMainQueue main;
//   auto engine = engine::CaptureEngine::create(platform, main);   // platform: sim::SimPlatform
//   engine->selectCamera(CameraPosition::back, ...);
//   sim::drain(platform.captureQueue(), main);                      // runs everything to the end

#include <cstddef>
#include <deque>
#include <utility>

#include "platform/dispatch.h"

namespace velvane::platform::sim {

namespace detail {

// A FIFO of tasks run on demand. A task may queue further tasks; runAll() runs those too.
class ManualTaskList {
public:
    void push(Task task) { tasks_.push_back(std::move(task)); }

    // Runs the oldest task; false when there was none.
    bool runOne() {
        if (tasks_.empty()) return false;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        // The task is destroyed while still "on the queue": an object released by the last task that
        // holds it (the capture engine, say) is destroyed on the queue, as with a real queue thread.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{running_};
        task();
        task = nullptr;
        return true;
    }

    // Runs tasks until none is left, including those queued meanwhile; returns how many ran.
    std::size_t runAll() {
        std::size_t count = 0;
        while (runOne()) ++count;
        return count;
    }

    [[nodiscard]] std::size_t pending() const { return tasks_.size(); }
    [[nodiscard]] bool running() const { return running_ > 0; }

private:
    std::deque<Task> tasks_;
    int running_ = 0;
};

}  // namespace detail

// A serial queue (the capture queue in tests). isCurrent() is true while one of its tasks runs.
class ManualSerialQueue final : public SerialQueue {
public:
    void async(Task task) override { tasks_.push(std::move(task)); }
    [[nodiscard]] bool isCurrent() const override { return tasks_.running(); }

    bool runOne() { return tasks_.runOne(); }
    std::size_t runAll() { return tasks_.runAll(); }
    [[nodiscard]] std::size_t pending() const { return tasks_.pending(); }

private:
    detail::ManualTaskList tasks_;
};

// The main queue in tests.
class ManualMainQueue final : public MainQueue {
public:
    void async(Task task) override { tasks_.push(std::move(task)); }
    [[nodiscard]] bool isCurrent() const { return tasks_.running(); }

    bool runOne() { return tasks_.runOne(); }
    std::size_t runAll() { return tasks_.runAll(); }
    [[nodiscard]] std::size_t pending() const { return tasks_.pending(); }

private:
    detail::ManualTaskList tasks_;
};

// Runs the capture queue empty, then the main queue, and again, until neither has work left.
// Returns how many tasks ran in all.
inline std::size_t drain(ManualSerialQueue& capture, ManualMainQueue& main) {
    std::size_t total = 0;
    for (;;) {
        const std::size_t ran = capture.runAll() + main.runAll();
        if (ran == 0) return total;
        total += ran;
    }
}

}  // namespace velvane::platform::sim
