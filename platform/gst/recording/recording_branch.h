#pragma once

// The recording branch: the part of a session's pipeline that turns the camera's (and microphone's)
// raw stream into one QuickTime movie file. It hangs off the session's tees while the pipeline plays:
//
//   video tee -> [gate] queue -> videoconvert -> H.264 encoder -> h264parse ---------------+
//                                                                                        +-> qtmux -> filesink
//   audio tee -> [gate] audioconvert -> audioresample -> AAC encoder -> aacparse ---------+
//
// The movie holds the pictures as the camera delivered them, each once, at the time it was taken:
// a camera slower than its rate (or an encoder that fell behind) leaves longer pictures, never
// repeated ones. The video gate measures what the camera delivers and tells the Listener.
//
// The queue keeps the camera's thread apart from the encoder's; the sound is encoded on the
// microphone's own thread. What waits for a stalled disk waits at the muxer's inputs (up to 2 s of
// each stream).
//
// A recording in parts puts splitmuxsink (holding the same muxer and file sink) where the muxer
// stands: at each part's end it finishes the file and opens the next on the same elements, with no
// picture or sound lost or repeated between them.
//
// The movie is written crash-safe: qtmux writes the movie header first and then fragments, one track
// each (video closed at every key frame, twice a second; sound each second), so a file cut off by a
// crash plays up to its last whole sample; the movie output turns the fragments into an ordinary,
// seekable movie once the branch is done (platform/movie/movie_file.h).
//
// The gate at each entrance shields the session from the branch: whatever happens inside (a write
// failure, the end of the stream, teardown) the tee always hears "ok", so the preview never stops
// because of a recording. The branch's own bin keeps its elements' errors and end-of-stream to
// itself and reports them to its Listener instead of the pipeline's bus. Nor does a slow branch
// hold the camera up: the video queue lets pictures go once ten of them (a third of a second at
// 30 frames per second) wait for the encoder.
//
// Threads: create, finish and shut on one controlling thread at a time; the session links the bin
// into its pipeline and out again on its own pipeline thread. The Listener is called on GStreamer's
// streaming threads.

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "platform/error.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/periodic_data_sync.h"
#include "platform/gst/gst_ref.h"
#include "platform/gst/recording/recording_plan.h"

namespace velvane::platform::gst {

// Free bytes available to unprivileged writers on the file system holding `path`; nullopt on failure.
[[nodiscard]] std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path);

class RecordingBranch {
public:
    // Called on streaming threads; implementations only record the fact or post work elsewhere.
    class Listener {
    public:
        virtual ~Listener() = default;
        // The first encoded picture reached the muxer: the movie has begun.
        virtual void branchDidWriteFirstFrame() = 0;
        // End-of-stream has gone through the file sink: everything is handed to the file.
        virtual void branchDidComplete() = 0;
        // An element failed; the branch no longer records (the gates are shut).
        virtual void branchDidFail(const std::string& message) = 0;
        // Free space fell below the reserve (reported once).
        virtual void branchIsLowOnSpace() = 0;
        // How many pictures the camera delivered over the last stretch of about a second (and the
        // stretch before a maximum duration's end).
        virtual void branchDidMeasureDelivery(PictureDelivery delivery) { (void)delivery; }
        // The format's maxDuration of video has been recorded and the video has ended (reported
        // once); the owner finishes the rest of the branch.
        virtual void branchDidReachMaxDuration() {}
        // A recording in parts: the name of the part after `previous` (empty: none can be made).
        [[nodiscard]] virtual std::filesystem::path fileForNextPart(const std::filesystem::path& previous) {
            (void)previous;
            return {};
        }
        // A recording in parts: `file` is whole (end-of-stream went through the sink, which closed
        // it), and the recording goes on into `next`. `lock` holds the finished part's lock.
        virtual void branchDidFinishPart(const std::filesystem::path& file, FileDescriptor lock,
                                         const std::filesystem::path& next) {
            (void)file, (void)lock, (void)next;
        }
    };

    // Builds the branch (not yet in any pipeline) and creates the file, owner-only (0600), failing
    // when it exists. The file is locked (flock) until releaseLock() hands the lock on or the branch
    // goes. `listener` must outlive the branch.
    static Result<std::unique_ptr<RecordingBranch>> create(const RecordingFormat& format,
                                                           const std::filesystem::path& file,
                                                           const StorageReserve& reserve, Listener& listener);
    ~RecordingBranch();
    RecordingBranch(const RecordingBranch&) = delete;
    RecordingBranch& operator=(const RecordingBranch&) = delete;

    // The branch's bin and its entrances (video first, then sound when the format has it), for the
    // session to link to its tees: only the session adds the bin to its pipeline and removes it.
    [[nodiscard]] GstElement* bin() const;
    [[nodiscard]] std::vector<GstPad*> entrances() const;

    // Ends the stream into the branch: each gate, once no buffer is passing, shuts and sends
    // end-of-stream after the last buffer it let through. Idempotent.
    void finish();

    // Shuts every gate at once: from here on the branch takes nothing in. Before it is detached.
    void shut();

    // The open descriptor that holds the lock of the file written last (the last part's), for
    // whoever keeps the file locked after the branch (until it has its finished name). Once the
    // branch is detached.
    [[nodiscard]] FileDescriptor releaseLock();
    // Pictures that reached the muxer so far.
    [[nodiscard]] std::uint64_t framesWritten() const;
    // Pictures the camera delivered into the branch so far (the encoder may have had to let some go).
    [[nodiscard]] std::uint64_t picturesDelivered() const;
    // Grows whenever a picture reaches the muxer or the muxer hands data to the file, finishing
    // included: a branch whose progress stands still is stuck.
    [[nodiscard]] std::uint64_t progress() const;

    struct Core;  // state shared with the streaming threads

private:
    explicit RecordingBranch(std::unique_ptr<Core> core);

    std::unique_ptr<Core> core_;
};

}  // namespace velvane::platform::gst
