#pragma once

// Shared fixture of the engine tests: a simulated platform with two cameras and a microphone, a
// hand-drained main queue, and a private XDG_DATA_HOME so that recordings land in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/capture_engine.h"
#include "platform/sim/manual_queue.h"
#include "platform/sim/sim_platform.h"

namespace velvane::engine::test {

using platform::CameraPosition;
using platform::Error;
using platform::MediaTime;
using platform::OptionalError;
using platform::Result;
using platform::sim::FormatSpec;
using platform::sim::rateRange;
using platform::sim::SimDevice;
using platform::sim::SimMovieFileOutput;
using platform::sim::SimPlatform;
using platform::sim::SimSession;

inline constexpr VideoMode k720p30{{1280, 720}, 30};
inline constexpr VideoMode k720p120{{1280, 720}, 120};
inline constexpr VideoMode k1080p30{{1920, 1080}, 30};
inline constexpr VideoMode k1080p60{{1920, 1080}, 60};
inline constexpr VideoMode k4k30{{3840, 2160}, 30};

// Points XDG_DATA_HOME at a new empty folder for the lifetime of this object.
class TemporaryDataHome {
public:
    TemporaryDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velvane-engine-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        if (const char* previous = ::getenv("XDG_DATA_HOME")) previous_ = previous;
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        // The clip cache too: nothing a test does reaches the user's own.
        if (const char* previous = ::getenv("XDG_CACHE_HOME")) previousCache_ = previous;
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    }
    ~TemporaryDataHome() {
        if (previous_) {
            ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        if (previousCache_) {
            ::setenv("XDG_CACHE_HOME", previousCache_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    [[nodiscard]] std::filesystem::path documents() const { return root_ / "velvane" / "Documents"; }
    [[nodiscard]] std::filesystem::path recordings() const { return documents() / "Recordings"; }

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
    std::optional<std::string> previousCache_;
};

// The back camera offers 720p up to 120, 1080p up to 60 and 4K at up to 30 frames per second; the
// front camera 720p and 1080p up to 30. The machine has a microphone.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        back = platform.addCamera(CameraPosition::back, {FormatSpec{1280, 720, {rateRange(1, 120)}},
                                                         FormatSpec{1920, 1080, {rateRange(1, 60)}},
                                                         FormatSpec{3840, 2160, {rateRange(1, 30)}}});
        front = platform.addCamera(CameraPosition::front, {FormatSpec{1280, 720, {rateRange(1, 30)}},
                                                           FormatSpec{1920, 1080, {rateRange(1, 30)}}});
        microphone = platform.addMicrophone();
        engine = CaptureEngine::create(platform, main);
    }

    void drain() { platform::sim::drain(platform.captureQueue(), main); }
    SimSession& session() { return platform.session(); }
    SimMovieFileOutput& output() { return platform.movieOutput(); }

    // Runs selectCamera to the end; it must complete exactly once.
    Result<std::vector<VideoMode>> selectCamera(CameraPosition position) {
        std::vector<Result<std::vector<VideoMode>>> results;
        engine->selectCamera(position, [&](Result<std::vector<VideoMode>> result) { results.push_back(std::move(result)); });
        drain();
        EXPECT_EQ(results.size(), 1u) << "selectCamera must complete exactly once";
        if (results.empty()) return Error{"test", 0, "no completion", {}};
        return results.front();
    }

    // Runs preview to the end; it must complete exactly once.
    OptionalError preview(VideoMode mode) {
        std::vector<OptionalError> results;
        engine->preview(mode, [&](OptionalError error) { results.push_back(std::move(error)); });
        drain();
        EXPECT_EQ(results.size(), 1u) << "preview must complete exactly once";
        if (results.empty()) return Error{"test", 0, "no completion", {}};
        return results.front();
    }

    // Every begin matched by a commit, no call the session had refused, no setting written unlocked.
    void expectConsistentPlatformUse() {
        const auto& counts = session().counters();
        EXPECT_EQ(session().configurationDepth(), 0);
        EXPECT_EQ(counts.beginConfiguration, counts.commitConfiguration);
        EXPECT_EQ(counts.unmatchedCommits, 0);
        EXPECT_EQ(counts.invalidCalls, 0);
        for (const auto& device : {back, front}) {
            EXPECT_EQ(device->counters().changesWhileUnlocked, 0);
            EXPECT_EQ(device->counters().lock - device->counters().failedLocks, device->counters().unlock);
            EXPECT_FALSE(device->isLocked());
        }
    }

    TemporaryDataHome home;
    SimPlatform platform;
    std::shared_ptr<SimDevice> back;
    std::shared_ptr<SimDevice> front;
    std::shared_ptr<SimDevice> microphone;
    platform::sim::ManualMainQueue main;
    std::shared_ptr<CaptureEngine> engine;
};

// Cases of a parameterised test print as their name (a `using test::PrintTo;` beside the case type
// lets the test framework find this).
template <class Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* os) {
    *os << testCase.name;
}

// Names parameterised cases after their `name` field.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& testCase) const {
        return testCase.param.name;
    }
};

inline bool isUnavailable(const OptionalError& error) {
    return error && isCaptureError(*error, CaptureError::unavailable);
}

}  // namespace velvane::engine::test
