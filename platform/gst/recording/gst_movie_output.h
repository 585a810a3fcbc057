#pragma once

// The movie-file output of a GStreamer session. A recording builds a RecordingBranch and asks the
// session to attach it to its tees while the preview runs; finishing sends end-of-stream into the
// branch alone, and the session detaches it once the movie is written. The output never changes the
// session's pipeline itself. Each recording goes through the states drawn in capture_states.h.
//
// Events: didStartRecording once the first picture has reached the muxer; didFinishRecording once the
// file is complete on disk (branch at NULL and removed, fragments turned into an ordinary movie,
// rotation written, data synced) or the recording failed. A recording in parts (setPartDuration)
// also delivers didFinishPart for each part but the last, once that part is finished like a whole
// movie on the worker while the next is being written; its finish event names the last part. All
// are delivered on the output's own worker thread. The file is locked (flock) from its creation
// until the next recording starts or the output goes (a finished part's, until a few parts later),
// so the engine renames it while it is still locked.

//
// A recording ends with an error when:
//   - free space on the file's file system falls below the reserve: the movie is finished normally
//     and the error carries the successfully-finished flag;
//   - writing or encoding fails, finishing gets stuck, or the session stops or fails meanwhile: the
//     flag is set exactly when the file left behind still plays (the crash-safe layout usually makes
//     it so);
//   - it could not start (no running camera, the file could not be created), or its first picture
//     never came (within kFirstPictureLimit, or before the session stopped or failed): no flag.
// Whatever the camera does, the finish event comes exactly once, within a bounded time of the stop.
//
// Threads: the MovieFileOutput and SessionOutputHook methods are called on the capture queue (a
// failed session's stop comes from its watchdog thread); the branch reports from streaming threads
// to the worker, which owns every recording's state and asks the session to attach and detach the
// branch (the session does it on its pipeline thread, which never waits for this worker).

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/capture.h"
#include "platform/error.h"
#include "platform/posix/file_descriptor.h"
#include "platform/gst/capture_states.h"
#include "platform/gst/gst_session.h"
#include "platform/gst/recording/recording_branch.h"
#include "platform/posix/thread_queue.h"

namespace velvane::platform::gst {

inline constexpr const char* kMovieErrorDomain = "velvane.movie";

enum class MovieError : std::int64_t {
    notRunning = 1,      // no running session with a camera
    busy = 2,            // a recording is already in progress
    cannotStart = 3,     // the file or the branch could not be set up
    diskFull = 4,        // free space fell below the reserve
    writeFailed = 5,     // an element of the branch failed
    sessionStopped = 6,  // the session stopped or failed during the recording
    noPictures = 7,      // the recording ended before its first picture
    orientation = 8,     // the movie is complete but its rotation could not be written
    noSound = 9,         // the movie is complete but the microphone delivered nothing
};

// The error the output reports; `finished` sets the successfully-finished flag.
[[nodiscard]] Error movieError(MovieError code, const std::string& description, bool finished);

class GstMovieFileOutput final : public MovieFileOutput, public SessionOutputHook {
public:
    // A finishing recording that makes no progress at all for `finishStall` (a wedged encoder, a
    // disk that stopped taking data) is cut off: the file keeps what its fragments hold.
    static constexpr std::chrono::milliseconds kFinishStall{10000};
    // A recording whose first picture has not reached the movie this long after it began (a camera
    // that stopped delivering, or never started) ends without a movie; the empty file is discarded.
    static constexpr std::chrono::milliseconds kFirstPictureLimit{5000};

    explicit GstMovieFileOutput(StorageReserve reserve = StorageReserve::fromEnvironment(),
                                std::chrono::milliseconds finishStall = kFinishStall,
                                std::chrono::milliseconds firstPictureLimit = kFirstPictureLimit);
    ~GstMovieFileOutput() override;
    GstMovieFileOutput(const GstMovieFileOutput&) = delete;
    GstMovieFileOutput& operator=(const GstMovieFileOutput&) = delete;

    // MovieFileOutput
    [[nodiscard]] ConnectionRef connection(MediaType type) const override;
    [[nodiscard]] bool isRecording() const override;
    void startRecording(const std::filesystem::path& file, std::shared_ptr<RecordingDelegate> delegate) override;
    void stopRecording() override;
    void setPartDuration(std::optional<std::chrono::nanoseconds> duration) override;
    void setMaxRecordedDuration(std::optional<std::chrono::nanoseconds> duration) override;

    // SessionOutputHook
    void sessionDidAddOutput(SessionTap& session) override;
    void sessionDidRemoveOutput(SessionTap& session) override;
    void sessionWillStopRunning(SessionTap& session) override;

private:
    class Connection;
    struct Recording;
    class Events;

    // Worker only.
    // Moves the current recording to its next state; false (and traced) when its state refuses it.
    bool step(RecordingEvent event);
    [[nodiscard]] bool current(std::uint64_t id) const;
    void begin(std::unique_ptr<Recording> recording, RecordingFormat format);
    void firstFrame(std::uint64_t id);
    void firstPictureOverdue(std::uint64_t id);
    void requestStop(bool sessionRunning, const std::optional<std::string>& why);
    void finishBranch();
    void detachBranch(Recording& recording);
    void watchFinish(std::uint64_t id, std::uint64_t progress);
    void branchCompleted(std::uint64_t id);
    void branchFailed(std::uint64_t id, const std::string& message);
    void lowOnSpace(std::uint64_t id);
    void reachedMaxDuration(std::uint64_t id);
    void measuredDelivery(std::uint64_t id, PictureDelivery delivery);
    void partFinished(std::uint64_t id, RecordingDelegate& delegate, bool withSound, const std::filesystem::path& file,
                      FileDescriptor lock, const std::filesystem::path& next);
    void stopForSession(const std::optional<std::string>& why);
    void conclude();

    const StorageReserve reserve_;
    const std::chrono::milliseconds finishStall_;
    const std::chrono::milliseconds firstPictureLimit_;
    std::shared_ptr<Connection> videoConnection_;
    std::shared_ptr<Connection> audioConnection_;
    SessionTap* session_ = nullptr;          // capture queue only
    std::uint64_t nextId_ = 1;                // capture queue only
    std::unique_ptr<Recording> recording_;    // worker only
    std::atomic<RecordingState> published_{RecordingState::idle};  // recording_'s state, for any thread
    std::atomic<std::int64_t> maxRecordedNanoseconds_{0};  // 0: no limit
    std::atomic<std::int64_t> partNanoseconds_{0};         // 0: one movie
    FileDescriptor fileLock_{-1};             // worker only: the last finished file's lock
    static constexpr std::size_t kPartLocksHeld = 4;
    std::deque<FileDescriptor> partLocks_;    // worker only: the latest finished parts' locks
    std::unique_ptr<ThreadSerialQueue> worker_;
};

}  // namespace velvane::platform::gst
