#pragma once

#include <functional>
#include <memory>
#include <string>

namespace velvane::platform {

using Task = std::function<void()>;

// A serial queue: tasks run one after another, in the order they were queued, never two at once.
// The capture engine owns one; every change of the capture session runs on it.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    // Queues the task and returns at once.
    virtual void async(Task task) = 0;
    // True while called from a task running on this queue.
    [[nodiscard]] virtual bool isCurrent() const = 0;
};

// Delivery to the main (user-interface) thread, in the order dispatched.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void async(Task task) = 0;
};

}  // namespace velvane::platform
