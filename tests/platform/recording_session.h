#pragma once

// A stand-in for a capture session's pipeline, for the recording-branch tests: live test sources
// feeding two tees, each with an always-linked leaky "preview" sink, exactly the shape a session has.

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gst/bus_observer.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/pad_links.h"
#include "platform/gst/recording/recording_branch.h"
#include "platform/handover.h"

namespace velvane::testing {

// A test fixture with an empty folder of its own, named after the test and removed afterwards.
class ScratchFolderTest : public ::testing::Test {
protected:
    explicit ScratchFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  (prefix_ + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    std::filesystem::path folder_;

private:
    std::string prefix_;
};

// Holds up the movie muxer's output inside `pipeline`, as a disk that stopped taking data would,
// until released (or destroyed). The encoder and the branch's queue back up behind it.
class WriterStall {
public:
    explicit WriterStall(GstElement* pipeline) {
        const auto elements = platform::gst::Ref<GstIterator>::adopt(gst_bin_iterate_recurse(GST_BIN(pipeline)));
        GValue item = G_VALUE_INIT;
        while (!pad_ && gst_iterator_next(elements.get(), &item) == GST_ITERATOR_OK) {
            auto* element = static_cast<GstElement*>(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory != nullptr && std::string(GST_OBJECT_NAME(factory)) == "qtmux") {
                pad_ = platform::gst::PadRef::adopt(gst_element_get_static_pad(element, "src"));
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        if (pad_) {
            probe_ = gst_pad_add_probe(pad_.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                                       [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
        }
    }
    ~WriterStall() { release(); }
    WriterStall(const WriterStall&) = delete;
    WriterStall& operator=(const WriterStall&) = delete;

    [[nodiscard]] bool holding() const { return probe_ != 0; }
    void release() {
        if (probe_ != 0) gst_pad_remove_probe(pad_.get(), probe_);
        probe_ = 0;
    }

private:
    platform::gst::PadRef pad_;
    gulong probe_ = 0;
};

// The microphone of a test session. By default a test tone stamped with the time each sample was
// taken, in buffers of 20 ms, that waits for its consumer. `arrivalStamped`: as a PipeWire node
// without capture times reaches its consumer: the sound goes on whether or not it is taken (a
// consumer that holds the source's thread up loses what the graph's few buffers cannot keep), and
// each buffer carries only the moment it was taken, with no duration and no sample offsets.
struct TestMicrophone {
    int framesPerBuffer = 960;
    bool arrivalStamped = false;
};

class TestSession {
public:
    // `pattern` is videotestsrc's: "ball" compresses to almost nothing, "snow" fills the bit rate.
    TestSession(int width, int height, const std::string& rate, bool audio, const std::string& pattern = "ball",
                TestMicrophone microphone = {}) {
        gst_init(nullptr, nullptr);
        std::string description =
            "videotestsrc is-live=true pattern=" + pattern + " ! video/x-raw,format=I420,width=" + std::to_string(width) +
            ",height=" + std::to_string(height) + ",framerate=" + rate +
            " ! tee name=vt allow-not-linked=true ! queue leaky=downstream max-size-buffers=3 ! fakesink name=preview sync=true";
        if (audio) {
            description += " audiotestsrc name=microphone is-live=true wave=sine samplesperbuffer=" +
                           std::to_string(microphone.framesPerBuffer) + " ! audio/x-raw,rate=48000,channels=2 ! " +
                           (microphone.arrivalStamped
                                ? "queue name=graph leaky=downstream max-size-buffers=4 max-size-bytes=0 max-size-time=0 ! "
                                : "") +
                           "tee name=at allow-not-linked=true ! queue leaky=downstream ! fakesink sync=true";
        }
        GError* raw = nullptr;
        pipeline_ = platform::gst::ElementRef::sink(gst_parse_launch(description.c_str(), &raw));
        if (const auto error = platform::gst::ErrorRef::adopt(raw)) failure_ = error->message;
        velvane::platform::handOver(this);  // to the streaming threads
        bus_ = std::make_unique<platform::gst::BusObserver>(
            platform::gst::BusRef::adopt(gst_element_get_bus(pipeline_.get())));
        bus_->addFilter([this](GstMessage* message) { return onMessage(message); });
        const auto preview = platform::gst::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "preview"));
        const auto pad = platform::gst::PadRef::adopt(gst_element_get_static_pad(preview.get(), "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &TestSession::countPreview, this, nullptr);
        if (audio && microphone.arrivalStamped) {
            const auto graph = platform::gst::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "graph"));
            const auto out = platform::gst::PadRef::adopt(gst_element_get_static_pad(graph.get(), "src"));
            gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, &TestSession::stampOnArrival, graph.get(), nullptr);
        }
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
        gst_element_get_state(pipeline_.get(), nullptr, nullptr, 5 * GST_SECOND);
    }
    ~TestSession() {
        branches_.clear();
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        bus_.reset();
    }
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    [[nodiscard]] GstElement* pipeline() const { return pipeline_.get(); }
    [[nodiscard]] GstElement* videoTee() const { return byName("vt"); }
    [[nodiscard]] GstElement* audioTee() const { return byName("at"); }
    [[nodiscard]] std::uint64_t previewFrames() const { return previewFrames_.load(); }

    // Links a branch's bin to the tees as a capture session does (video entrance to the video tee,
    // sound entrance to the audio tee), and takes it out again.
    velvane::platform::OptionalError attach(GstElement* bin, const std::vector<GstPad*>& entrances) {
        using velvane::platform::gst::TeeBranch;
        std::vector<TeeBranch::Feed> feeds;
        GstElement* tees[] = {videoTee(), audioTee()};
        for (std::size_t i = 0; i < entrances.size() && i < 2; ++i) feeds.push_back({tees[i], entrances[i]});
        auto branch = TeeBranch::attach(pipeline_.get(), bin, feeds);
        if (!branch) return branch.error();
        branches_[bin] = std::move(branch).value();
        return std::nullopt;
    }
    velvane::platform::OptionalError attach(velvane::platform::gst::RecordingBranch& branch) {
        return attach(branch.bin(), branch.entrances());
    }
    void detach(GstElement* bin) { branches_.erase(bin); }
    void detach(velvane::platform::gst::RecordingBranch& branch) {
        branch.shut();
        detach(branch.bin());
    }

    // Errors that reached the pipeline's bus (a recording's own must never get there).
    [[nodiscard]] std::vector<std::string> busErrors() const {
        std::lock_guard lock(mutex_);
        return busErrors_;
    }
    [[nodiscard]] const std::string& failure() const { return failure_; }

    [[nodiscard]] static int childCount(GstElement* bin) {
        return static_cast<int>(GST_BIN(bin)->numchildren);
    }
    [[nodiscard]] static int padCount(GstElement* element) {
        return static_cast<int>(element->numsrcpads);
    }

private:
    [[nodiscard]] GstElement* byName(const char* name) const {
        // The pipeline keeps the element.
        return platform::gst::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), name)).get();
    }
    bool onMessage(GstMessage* message) {
        velvane::platform::takeOver(this);
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return false;
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        const auto error = platform::gst::ErrorRef::adopt(raw);
        std::lock_guard lock(mutex_);
        busErrors_.emplace_back(error ? error->message : "?");
        return true;
    }
    // The clock's running time when the consumer's thread takes a buffer: the stamp a source without
    // capture times gives it.
    static GstPadProbeReturn stampOnArrival(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* source = static_cast<GstElement*>(data);
        const auto clock = platform::gst::Ref<GstClock>::adopt(gst_element_get_clock(source));
        if (!clock) return GST_PAD_PROBE_OK;
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        const GstClockTime now = gst_clock_get_time(clock.get()) - gst_element_get_base_time(source);
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = now;
        GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
        return GST_PAD_PROBE_OK;
    }
    static GstPadProbeReturn countPreview(GstPad*, GstPadProbeInfo*, gpointer data) {
        velvane::platform::takeOver(data);
        ++static_cast<TestSession*>(data)->previewFrames_;
        return GST_PAD_PROBE_OK;
    }

    platform::gst::ElementRef pipeline_;
    std::unique_ptr<platform::gst::BusObserver> bus_;
    std::map<GstElement*, velvane::platform::gst::TeeBranch> branches_;
    std::string failure_;
    std::atomic<std::uint64_t> previewFrames_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> busErrors_;
};

// Waits for a condition that other threads change, with a deadline.
class Signal {
public:
    void notify(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, predicate);
    }
    template <class F>
    auto read(F f) {
        std::lock_guard lock(mutex_);
        return f();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace velvane::testing
