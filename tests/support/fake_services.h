#pragma once

// Fakes of the system services (platform/services.h) for tests: every answer is the test's to give,
// and every call is recorded. No threads, no timing: a permission request stays open until the test
// answers it, a background task runs until the test expires or the code under test ends it.
//
//   testsupport::FakeServices services;
//   services.camera.status = platform::AuthorizationStatus::notDetermined;
//   RecorderState state(platform, mainQueue, services.services());
//   state.prepare();
//   services.camera.answer(true);          // the user grants access
//   sim::drain(platform.captureQueue(), mainQueue);

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace velvane::testsupport {

class FakeCameraPermission final : public platform::CameraPermission {
public:
    platform::AuthorizationStatus status = platform::AuthorizationStatus::authorized;
    // When set, requestAccess answers at once with this value instead of keeping the request open.
    std::optional<bool> autoAnswer;

    platform::AuthorizationStatus authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> handler) override;

    // Answers the oldest open request; false when none is open.
    bool answer(bool granted);
    [[nodiscard]] std::size_t openRequests() const { return open_.size(); }

    int statusReads = 0;
    int requests = 0;

private:
    std::vector<std::function<void(bool)>> open_;
};

class FakeMicrophonePermission final : public platform::MicrophonePermission {
public:
    platform::RecordPermission permission = platform::RecordPermission::granted;
    std::optional<bool> autoAnswer;

    platform::RecordPermission recordPermission() override;
    void requestRecordPermission(std::function<void(bool granted)> handler) override;

    bool answer(bool granted);
    [[nodiscard]] std::size_t openRequests() const { return open_.size(); }

    int permissionReads = 0;
    int requests = 0;

private:
    std::vector<std::function<void(bool)>> open_;
};

class FakeApplicationState final : public platform::ApplicationStateSource {
public:
    platform::ApplicationState state = platform::ApplicationState::active;
    platform::ApplicationState applicationState() override { return state; }
};

class FakeIdleTimer final : public platform::IdleTimer {
public:
    bool disabled = false;
    // Every value set, in order.
    std::vector<bool> sets;

    bool isIdleTimerDisabled() override { return disabled; }
    void setIdleTimerDisabled(bool value) override {
        disabled = value;
        sets.push_back(value);
    }
};

class FakeBackgroundTasks final : public platform::BackgroundTasks {
public:
    struct Task {
        platform::BackgroundTaskIdentifier identifier = platform::kInvalidBackgroundTask;
        std::string name;
        std::function<void()> expirationHandler;
        int endCalls = 0;
    };

    platform::BackgroundTaskIdentifier beginBackgroundTask(const std::string& name,
                                                           std::function<void()> expirationHandler) override;
    void endBackgroundTask(platform::BackgroundTaskIdentifier identifier) override;

    // Calls the task's expiration handler, as the platform does when the time runs out (whether or
    // not the task was ended: a late platform is allowed). False for an unknown identifier.
    bool expire(platform::BackgroundTaskIdentifier identifier);

    // Every task begun, in order; ends of unknown identifiers are counted in unknownEnds.
    std::vector<Task> tasks;
    int unknownEnds = 0;
    // Tasks begun and not ended.
    [[nodiscard]] std::size_t openCount() const;
    [[nodiscard]] int totalEndCalls() const;

private:
    Task* find(platform::BackgroundTaskIdentifier identifier);
    platform::BackgroundTaskIdentifier next_ = 1;
};

class FakeBacklight final : public platform::Backlight {
public:
    bool dimmed = false;
    // Every value set, in order.
    std::vector<bool> sets;

    void setDimmed(bool value) override {
        dimmed = value;
        sets.push_back(value);
    }
};

class FakeSleepInhibitor final : public platform::SleepInhibitor {
public:
    bool inhibited = false;
    std::vector<bool> sets;

    void setSleepInhibited(bool value) override {
        inhibited = value;
        sets.push_back(value);
    }
};

// All of them, owned together.
struct FakeServices {
    FakeCameraPermission camera;
    FakeMicrophonePermission microphone;
    FakeApplicationState application;
    FakeIdleTimer idleTimer;
    FakeBackgroundTasks backgroundTasks;
    FakeBacklight backlight;
    FakeSleepInhibitor sleepInhibitor;

    [[nodiscard]] platform::Services services() {
        return platform::Services{camera, microphone, application, idleTimer, backgroundTasks, backlight, sleepInhibitor};
    }
};

}  // namespace velvane::testsupport
