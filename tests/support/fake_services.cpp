/*
 * Implements the fakes that need more than a stored value: the two permissions and the background
 * tasks. A permission request is either answered inside the call or queued until answer() takes
 * the oldest one. Background tasks stay in their list after they end, so tests can examine the
 * full history. Handlers run directly on the caller's stack and may call back into the fake.
 */
#include "tests/support/fake_services.h"

#include <algorithm>

namespace velvane::testsupport {

platform::AuthorizationStatus FakeCameraPermission::authorizationStatus() {
    ++statusReads;
    return status;
}

void FakeCameraPermission::requestAccess(std::function<void(bool granted)> handler) {
    ++requests;
    // Tests whether an answer is set, not what it is: a stored false still answers, as a refusal.
    if (autoAnswer) {
        handler(*autoAnswer);
        return;
    }
    open_.push_back(std::move(handler));
}

bool FakeCameraPermission::answer(bool granted) {
    if (open_.empty()) return false;
    auto handler = std::move(open_.front());
    // Taken off the queue before it is called, so a handler that asks again adds to a consistent
    // list and can't be answered twice.
    open_.erase(open_.begin());
    handler(granted);
    return true;
}

platform::RecordPermission FakeMicrophonePermission::recordPermission() {
    ++permissionReads;
    return permission;
}

void FakeMicrophonePermission::requestRecordPermission(std::function<void(bool granted)> handler) {
    ++requests;
    if (autoAnswer) {
        handler(*autoAnswer);
        return;
    }
    open_.push_back(std::move(handler));
}

bool FakeMicrophonePermission::answer(bool granted) {
    if (open_.empty()) return false;
    auto handler = std::move(open_.front());
    open_.erase(open_.begin());
    handler(granted);
    return true;
}

platform::BackgroundTaskIdentifier FakeBackgroundTasks::beginBackgroundTask(const std::string& name,
                                                                            std::function<void()> expirationHandler) {
    // Identifiers count up from 1 and are not reused, so a late end or expiry still finds its own
    // task.
    tasks.push_back(Task{next_++, name, std::move(expirationHandler), 0});
    return tasks.back().identifier;
}

void FakeBackgroundTasks::endBackgroundTask(platform::BackgroundTaskIdentifier identifier) {
    if (Task* task = find(identifier)) {
        // Counted rather than flagged, so a task ended twice shows 2.
        ++task->endCalls;
    } else {
        ++unknownEnds;
    }
}

bool FakeBackgroundTasks::expire(platform::BackgroundTaskIdentifier identifier) {
    Task* task = find(identifier);
    if (task == nullptr) return false;
    // Copied: the handler may begin another task, which can move the vector's elements.
    const std::function<void()> handler = task->expirationHandler;
    // A task begun without a handler still counts as expired: the call is skipped and the result
    // is true.
    if (handler) handler();
    return true;
}

std::size_t FakeBackgroundTasks::openCount() const {
    return static_cast<std::size_t>(
        std::count_if(tasks.begin(), tasks.end(), [](const Task& task) { return task.endCalls == 0; }));
}

int FakeBackgroundTasks::totalEndCalls() const {
    int total = 0;
    for (const Task& task : tasks) total += task.endCalls;
    return total;
}

FakeBackgroundTasks::Task* FakeBackgroundTasks::find(platform::BackgroundTaskIdentifier identifier) {
    const auto it = std::find_if(tasks.begin(), tasks.end(),
                                 [identifier](const Task& task) { return task.identifier == identifier; });
    // Points into the vector, so it is good only until another task is begun.
    return it == tasks.end() ? nullptr : &*it;
}

}  // namespace velvane::testsupport
