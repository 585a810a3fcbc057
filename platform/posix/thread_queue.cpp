#include "platform/posix/thread_queue.h"

#include <pthread.h>

#include <utility>

#include "platform/completion.h"

namespace velvane::platform {

ThreadSerialQueue::ThreadSerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    worker_ = std::thread(&ThreadSerialQueue::work, state_);
    // Thread names are limited to 15 characters; keep the meaningful end of the label.
    const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(worker_.native_handle(), name.c_str());
}

ThreadSerialQueue::~ThreadSerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
        state_->tasks.clear();
        state_->later.clear();
    }
    state_->wake.notify_one();
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();  // destroyed by one of our own tasks: the worker exits after it
    } else {
        worker_.join();
    }
}

void ThreadSerialQueue::async(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) return;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

void ThreadSerialQueue::asyncAfter(std::chrono::steady_clock::duration delay, Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) return;
        state_->later.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    state_->wake.notify_one();
}

void ThreadSerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    Completion done;
    async([&] {
        work();
        done.complete();
    });
    done.wait();
}

bool ThreadSerialQueue::isCurrent() const { return worker_.get_id() == std::this_thread::get_id(); }

void ThreadSerialQueue::work(std::shared_ptr<State> state) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            for (;;) {
                if (state->closing) return;
                // Delayed tasks that are due join the queue in the order they fell due.
                const auto now = std::chrono::steady_clock::now();
                while (!state->later.empty() && state->later.begin()->first <= now) {
                    state->tasks.push_back(std::move(state->later.begin()->second));
                    state->later.erase(state->later.begin());
                }
                if (!state->tasks.empty()) break;
                if (state->later.empty()) {
                    state->wake.wait(lock);
                } else {
                    // A copy: wait_until reads the deadline again after waking, and by then the
                    // entry may be gone (run, or cleared by the destructor).
                    const auto due = state->later.begin()->first;
                    state->wake.wait_until(lock, due);
                }
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
        task = nullptr;  // release what the task captured before looking at `closing` again
    }
}

}  // namespace velvane::platform
