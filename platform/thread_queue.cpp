#include "platform/thread_queue.h"

#include <pthread.h>

#include <utility>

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

bool ThreadSerialQueue::isCurrent() const { return worker_.get_id() == std::this_thread::get_id(); }

void ThreadSerialQueue::work(std::shared_ptr<State> state) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->closing || !state->tasks.empty(); });
            if (state->closing) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
        task = nullptr;  // release what the task captured before looking at `closing` again
    }
}

}  // namespace velvane::platform
