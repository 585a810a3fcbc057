#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/capture_error.h"
#include "engine/video_mode.h"
#include "platform/capture.h"
#include "platform/dispatch.h"
#include "platform/error.h"
#include "recordings/clip.h"
#include "recordings/clip_store.h"

namespace velvane::engine {

using platform::CameraPosition;
using platform::Error;
using platform::OptionalError;
using platform::Result;

// The mode catalogue of one camera: each offered mode and the format that realises it.
using ModeCatalogue = std::unordered_map<VideoMode, platform::FormatRef>;

// How a long recording is kept: in parts of a given length, and, as a loop, only its latest parts
// within a storage cap.
struct LongRecording {
    // Each part at least this long (it ends at the first key frame after); none: one movie.
    std::optional<std::chrono::seconds> partLength;
    // Once this recording's finished parts take more than this many bytes, its oldest finished
    // parts are deleted (never the newest one, nor another recording's clip). Needs partLength.
    std::optional<std::uint64_t> keepBytes;
    friend bool operator==(const LongRecording&, const LongRecording&) = default;
};

// What became of one part of a recording in parts.
struct PartOutcome {
    OptionalError error;   // as for onFinished: the part is in the store unless `saved` is false
    bool saved = false;    // the part is a clip now
    int removedParts = 0;  // older parts of this recording the storage cap deleted after it
};

// A camera that delivered well under its mode's rate: the movie holds each picture once, at the
// time it was taken, so it plays fewer pictures a second than the mode says.
struct SlowDelivery {
    double delivered = 0;  // pictures a second, over the whole recording
    std::int32_t asked = 0;  // the mode's rate
    friend bool operator==(const SlowDelivery&, const SlowDelivery&) = default;
};

// The camera is called slow when it delivers less than this share of the mode's rate (more than
// one picture in ten missing), judged over at least kSlowDeliveryJudgedAfter of recording.
inline constexpr double kSlowDeliveryShare = 0.9;
inline constexpr std::chrono::seconds kSlowDeliveryJudgedAfter{2};

// The verdict on what a camera delivered to a recording at `asked` pictures a second: none when it
// kept up, or when too little was measured to tell.
[[nodiscard]] std::optional<SlowDelivery> judgeDelivery(const platform::PictureDelivery& delivered, std::int32_t asked);

// What became of one recording, told once it is over (or could not start).
struct RecordingOutcome {
    // The clips it left, in the order recorded: its movie, or its parts that are still kept.
    std::vector<std::filesystem::path> clips;
    int removedParts = 0;  // its older parts the storage cap deleted
    int lostParts = 0;     // its parts that could not be kept (a recording not in parts: none)
    // As the finish event said (or why it could not start); with clips, a problem they survived.
    OptionalError error;
    // The camera delivered well under the mode's rate.
    std::optional<SlowDelivery> slowDelivery;
};

// Application identifier; the capture queue is labelled with it followed by ".capture".
inline constexpr const char* kApplicationIdentifier = "io.velvane.Velvane";

// Owns the one capture session, its serial capture queue and the movie-file output.
//
// Every operation returns at once after queueing its work on the capture queue; each answers
// exactly once, on the main queue. Private fields are touched only on the capture queue; onStarted
// and onFinished only on the main thread. Queued work keeps the engine alive until it has run, so
// the engine is always held by a shared_ptr (see create()).
class CaptureEngine final : public platform::RecordingDelegate,
                            public std::enable_shared_from_this<CaptureEngine> {
public:
    using SelectCompletion = std::function<void(Result<std::vector<VideoMode>>)>;
    using ErrorCompletion = std::function<void(OptionalError)>;
    // Told, on the capture queue, what each operation did (a line for a person reading a debug log);
    // it must be safe to call from that thread.
    using Trace = std::function<void(const std::string&)>;

    // `platform` and `mainQueue` are borrowed and must outlive the engine. `trace` may be empty.
    static std::shared_ptr<CaptureEngine> create(platform::CapturePlatform& platform,
                                                 platform::MainQueue& mainQueue, Trace trace = {});
    ~CaptureEngine() override;
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // The capture session, for display only.
    [[nodiscard]] const platform::SessionRef& session() const { return session_; }

    void selectCamera(CameraPosition position, SelectCompletion completion);
    void preview(VideoMode mode, ErrorCompletion completion);
    // `maxLength`: the recording ends by itself once it holds this much video (the output counts
    // it, from the first picture); none: until stopped.
    void start(VideoMode mode, bool sound, LongRecording longRecording = {},
               std::optional<std::chrono::nanoseconds> maxLength = std::nullopt);
    void stop(bool suspend);

    // For the owner's teardown, on the main thread: waits, at most `bound`, until everything queued on
    // the capture queue so far has run, so that no capture task still borrows the main queue or the
    // platform the owner is about to destroy. False when the bound ran out first.
    bool drain(std::chrono::milliseconds bound);

    // Set and called on the main thread only.
    std::function<void()> onStarted;
    std::function<void(RecordingOutcome)> onFinished;
    // A recording in parts: once for each part, the last one included (just before onFinished).
    std::function<void(PartOutcome)> onPartFinished;
    // The session was interrupted while nothing was being recorded and no longer runs: the live
    // preview is gone until the next preview(). (An interrupted recording ends in onFinished.)
    std::function<void()> onPreviewLost;

    // The clip store (Recordings folder in the application's Documents directory).
    static Result<std::filesystem::path> clipFolder();
    static std::vector<recordings::Clip> clips();
    // Turns recordings left in progress by a crash into clips (see recordings::recoverInterrupted);
    // run once, before the store is first read.
    static recordings::Recovery recoverRecordings();
    // Both of the above in one: recoverRecordings(), then clips(), the folder listed once when
    // nothing was left to recover.
    static recordings::RecoveredClips recoverAndListClips();
    // The same on the capture queue, ahead of any camera work queued after it, so that the window
    // never waits on the files it reads; `completion` runs on the main queue.
    void recoverRecordings(std::function<void(recordings::Recovery)> completion);

    // The catalogue of a camera's formats (pure; reads only the device).
    static ModeCatalogue availableModes(const platform::CaptureDevice& device);

    // Recording delegate: called by the movie output on a platform thread; both hop to the queue.
    void didStartRecording(const std::filesystem::path& file) override;
    void didFinishRecording(const std::filesystem::path& file, OptionalError error) override;
    [[nodiscard]] std::filesystem::path fileForNextPart(const std::filesystem::path& previous) override;
    void didFinishPart(const std::filesystem::path& file, OptionalError error) override;
    void didMeasureDelivery(const std::filesystem::path& file, platform::PictureDelivery delivery) override;

private:
    CaptureEngine(platform::CapturePlatform& platform, platform::MainQueue& mainQueue, Trace trace);
    void registerInterruptionObserver();
    void interruptedOnQueue();
    void trace(const std::string& line) const;

    // Capture queue only.
    Result<std::vector<VideoMode>> selectCameraOnQueue(CameraPosition position);
    OptionalError previewOnQueue(VideoMode mode);
    void startOnQueue(VideoMode mode, bool sound, LongRecording longRecording, std::optional<std::chrono::nanoseconds> maxLength);
    void stopOnQueue(bool suspend);
    void recordingStarted();
    OptionalError configureCamera(platform::InputRef input);
    OptionalError apply(VideoMode mode);
    OptionalError configureAudio(bool sound);
    void finishRecording(const std::filesystem::path& file, OptionalError error);
    void finishPart(const std::filesystem::path& file, OptionalError error);
    // Keeps a finished file under its clip name, or removes it, as the output's error says; returns
    // whether it was kept, and the error to report.
    std::pair<bool, OptionalError> keepOrRemove(const std::filesystem::path& file, OptionalError error);
    // A part kept: counts it against the storage cap and deletes this recording's oldest parts
    // beyond it. Returns how many were deleted.
    int keepPart(const std::filesystem::path& clip);
    void deliverPartFinished(PartOutcome outcome);
    // Queue onStarted / onFinished onto the main queue.
    void deliverStarted();
    void deliverFinished(RecordingOutcome outcome);

    platform::CapturePlatform& platform_;
    platform::MainQueue& mainQueue_;
    const Trace trace_;
    platform::SessionRef session_;
    std::unique_ptr<platform::SerialQueue> queue_;
    platform::OutputRef output_;
    platform::InputRef camera_;
    platform::InputRef microphone_;
    ModeCatalogue formats_;
    std::optional<VideoMode> appliedMode_;
    // A recording's life, in these three fields (capture queue):
    //
    //   none --- start ---> pending ---- didStartRecording ----> recording
    //   (no pendingURL_)    (pendingURL_ set)                        |
    //     ^                   | stop before the start: shouldStop_,  | stop: the output's
    //     |                   | carried out once it has started      | stopRecording
    //     |                   v                                      v
    //     +----------- didFinishRecording: the file kept or removed -+
    //
    // shouldSuspend_ is set by stop(suspend) and cleared only by preview: while it is set, the
    // session is stopped as soon as no recording is pending.
    std::optional<std::filesystem::path> pendingURL_;
    bool shouldStop_ = false;
    bool shouldSuspend_ = false;
    std::optional<platform::ObserverToken> interruptionObserver_;
    // The recording under way in parts: how, and its parts kept so far, oldest first.
    struct KeptPart {
        std::filesystem::path clip;
        std::uint64_t bytes = 0;
    };
    LongRecording longRecording_;
    std::vector<KeptPart> keptParts_;
    // What the pending recording has left so far.
    RecordingOutcome outcome_;
    // The pending recording's rate, and what its camera delivered so far (all of its parts).
    std::int32_t recordingFps_ = 0;
    platform::PictureDelivery delivered_;
};

}  // namespace velvane::engine
