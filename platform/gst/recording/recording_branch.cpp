#include "platform/gst/recording/recording_branch.h"

#include <gst/audio/audio.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/posix/file_descriptor.h"
#include "platform/gst/bus_observer.h"
#include "platform/gst/gst_debug.h"
#include "platform/posix/file_manager.h"
#include "platform/handover.h"
#include "platform/movie/mov_atoms.h"
#include "platform/movie/sound_timing.h"

namespace velvane::platform::gst {

// ---------------------------------------------------------------------------------------------
// Shared state

namespace {

// The session's microphones deliver 48 kHz (its capsfilter), which the sound's encoder keeps.
constexpr int kSoundRate = 48000;

}  // namespace

namespace {

// One entrance of the branch: the ghost pad a tee links to. Once shut, it swallows everything.
struct Gate {
    RecordingBranch::Core* core = nullptr;
    PadRef entrance;  // the ghost sink pad
    bool video = false;
    std::atomic<bool> shut{false};
    // The stream's time segment, to turn timestamps into running time. Only the thread that
    // streams into this gate touches it (events and buffers of one pad are serialised).
    GstSegment segment{};
    // The sound's format, and whether its first sample has been let in (same thread).
    GstAudioInfo sound{};
    bool soundKnown = false;
    bool soundBegun = false;
    // The pictures as the camera delivers them (same thread): the last one's running time, and the
    // stretch being measured for the owner (see measureDelivery).
    GstClockTime previousPicture = GST_CLOCK_TIME_NONE;
    GstClockTime windowStart = GST_CLOCK_TIME_NONE;
    std::uint64_t windowPictures = 0;
    // With a maximum duration: the picture let in last, kept back until the next one comes (see
    // takeHeld), and its running time. Touched by the streaming thread, and by the finish once no
    // buffer passes.
    GstBuffer* held = nullptr;
    GstClockTime heldTime = GST_CLOCK_TIME_NONE;

    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() {
        if (held != nullptr) gst_buffer_unref(held);
    }
};

// How long a stretch of pictures is counted before the owner hears how many came.
constexpr GstClockTime kDeliveryWindow = GST_SECOND;

}  // namespace

// How often what a recording wrote is forced to the disk.
constexpr std::chrono::milliseconds kDataSyncInterval{1000};

struct RecordingBranch::Core {
    Core(Listener& l, StorageReserve r, std::filesystem::path f, int turn)
        : listener(l), reserve(r), folder(std::move(f)), rotation(turn) {}

    Listener& listener;
    const StorageReserve reserve;
    const std::filesystem::path folder;  // where free space is measured
    const int rotation;
    ElementRef bin;
    std::vector<std::unique_ptr<Gate>> gates;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> delivered{0};  // pictures let in at the video gate
    std::atomic<std::uint64_t> writes{0};  // buffers handed to the file sink
    std::atomic<bool> failed{false};
    std::atomic<bool> lowOnSpace{false};
    std::atomic<bool> completed{false};
    // Touched only by the thread that pushes encoded pictures into the muxer.
    std::chrono::steady_clock::time_point nextSpaceCheck{};
    // The running time at which the recording ends, set by the first picture when the format has a
    // maximum duration; every gate stops at it.
    std::optional<std::chrono::nanoseconds> maxDuration;
    std::atomic<GstClockTime> endTime{GST_CLOCK_TIME_NONE};
    std::atomic<bool> limitReached{false};
    // The last picture before that end lasts up to it (see lastReachesTheEnd): its timestamp as it
    // entered, and its length. Only the encoder's first output tells how the encoder moved the
    // timestamps (x264enc adds 1,000 hours): that offset, set by the thread that pushes encoded
    // pictures, along with the first picture's timestamp as it entered.
    std::atomic<GstClockTime> closingPicture{GST_CLOCK_TIME_NONE};
    std::atomic<GstClockTime> closingLength{0};
    std::atomic<GstClockTime> firstEntered{GST_CLOCK_TIME_NONE};
    GstClockTime firstEncoded = GST_CLOCK_TIME_NONE;
    // The running time of the first picture let in: the sound begins there too (both tracks of a
    // movie, and of each of its parts, start at the same moment, so nothing in the file has to say
    // where each begins), and the sound's encoder's priming before it.
    std::atomic<GstClockTime> firstPicture{GST_CLOCK_TIME_NONE};
    GstClockTime pictureDuration = 0;  // one frame at the format's rate
    GstClockTime priming = 0;
    // The file written now and its lock: set in create(), then changed only where a part ends (the
    // splitter's thread that names the next file), and read by the owner once the bin has stopped.
    std::filesystem::path file;
    FileDescriptor lock{-1};
    // Forces the file written now to the disk every second, on a thread of its own: a power cut
    // costs at most about a second of the recording.
    std::unique_ptr<PeriodicDataSync> dataSync;
    // A recording in parts. The splitter, and, touched only by the thread that pushes encoded
    // pictures into it, the video's segment and the running time the current part began at.
    std::optional<std::chrono::nanoseconds> partDuration;
    GstElement* splitter = nullptr;  // owned by the bin
    GstSegment partSegment{};
    GstClockTime partStart = GST_CLOCK_TIME_NONE;
    // Where each part begins, for its sound (see alignPartSound): the parts' first pictures as the
    // splitter takes them in, and as the muxer gets them. Written by the threads that push pictures
    // into the splitter and into the muxer, read by the one that pushes sound into the muxer.
    std::mutex partsMutex;
    std::vector<GstClockTime> partCuts;
    std::vector<GstClockTime> partPictures;

    void shutAll() {
        for (auto& gate : gates) gate->shut = true;
    }

    void fail(const std::string& message) {
        shutAll();
        if (!failed.exchange(true)) listener.branchDidFail(message);
    }
};

namespace {

// The core as a GStreamer callback receives it, on a streaming thread (see handover.h).
RecordingBranch::Core* coreOf(gpointer data) {
    takeOver(data);
    return static_cast<RecordingBranch::Core*>(data);
}

// ---------------------------------------------------------------------------------------------
// The branch's own bin: keeps its elements' errors and end-of-stream off the pipeline's bus.

struct RecordingBin {
    GstBin bin;
    RecordingBranch::Core* core;  // set in create(), before the bin first runs; never changed
};

struct RecordingBinClass {
    GstBinClass binClass;
};

GstBinClass* plainBinClass() { return static_cast<GstBinClass*>(g_type_class_peek(GST_TYPE_BIN)); }

void recordingBinHandleMessage(GstBin* bin, GstMessage* message) {
    takeOver(bin);
    MessageRef owned = MessageRef::adopt(message);  // dropped here unless passed on
    RecordingBranch::Core* core = reinterpret_cast<RecordingBin*>(bin)->core;
    if (core != nullptr) {
        takeOver(core);
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR:
                core->fail(errorOf(message).text);
                return;
            case GST_MESSAGE_EOS:
                // Only the file sink posts it: the whole movie has been handed to the file.
                if (!core->completed.exchange(true)) core->listener.branchDidComplete();
                return;
            case GST_MESSAGE_LATENCY:
                // The file sink does not synchronise, so the encoder's latency must not make the
                // pipeline re-time the preview.
                return;
            case GST_MESSAGE_ELEMENT:
                // The splitter's notices of parts opened and closed: the branch hears of them from
                // the splitter itself (nameNextPart).
                if (const GstStructure* notice = gst_message_get_structure(message);
                    notice != nullptr && g_str_has_prefix(gst_structure_get_name(notice), "splitmuxsink-")) {
                    return;
                }
                break;
            default:
                break;
        }
    }
    plainBinClass()->handle_message(bin, owned.release());
}

void recordingBinClassInit(gpointer klass, gpointer) {
    static_cast<GstBinClass*>(klass)->handle_message = recordingBinHandleMessage;
}

GType recordingBinType() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_BIN, "VelvaneRecordingBin", sizeof(RecordingBinClass), recordingBinClassInit,
        sizeof(RecordingBin), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

// ---------------------------------------------------------------------------------------------
// Entrance gates

Gate* gateOf(GstPad* pad) {
    Gate* gate = static_cast<Gate*>(gst_pad_get_element_private(pad));
    takeOver(gate);
    return gate;
}

// Whatever the branch answers, the tee hears "ok": a failing or finished branch must not stop the
// camera. Failures are reported through the bin's messages (or here, when nothing posted one).
GstFlowReturn shield(Gate* gate, GstFlowReturn result) {
    if (result == GST_FLOW_OK) return result;
    if (result != GST_FLOW_FLUSHING && result != GST_FLOW_EOS && !gate->shut) {
        gate->core->fail(std::string("recording stopped: ") + gst_flow_get_name(result));
    }
    gate->shut = true;
    return GST_FLOW_OK;
}

// Shuts a gate whose stream has reached the recording's end time: end-of-stream follows the last
// buffer let through, and the first gate to get there tells the owner.
void closeAtLimit(Gate* gate) {
    if (!gate->shut.exchange(true)) {
        const PadRef target = PadRef::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(gate->entrance.get())));
        if (target) gst_pad_send_event(target.get(), gst_event_new_eos());
    }
    if (!gate->core->limitReached.exchange(true)) gate->core->listener.branchDidReachMaxDuration();
}

// With a maximum duration: true when `buffer` starts at or after the recording's end (the first
// picture sets the end). Buffers without a time pass.
bool pastLimit(Gate* gate, GstBuffer* buffer) {
    RecordingBranch::Core* core = gate->core;
    if (!core->maxDuration || !GST_BUFFER_PTS_IS_VALID(buffer) || gate->segment.format != GST_FORMAT_TIME) {
        return false;
    }
    const GstClockTime time = gst_segment_to_running_time(&gate->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(time)) return false;
    GstClockTime end = core->endTime.load();
    if (end == GST_CLOCK_TIME_NONE) {
        if (!gate->video) return false;  // sound before the first picture is the muxer's to trim
        end = time + static_cast<GstClockTime>(core->maxDuration->count());
        core->endTime = end;
    }
    // The last picture starts before the end and lasts a frame: its sound goes with it, and as much
    // again as the encoder's priming moves the sound back and its last frame needs to be whole.
    if (!gate->video) return time >= end + core->pictureDuration + 2 * core->priming;
    // A picture less than half a frame before the end is the end's own (camera times jitter, and
    // a rate's frame times are rounded to nanoseconds): the movie would grow by it.
    return time + core->pictureDuration / 2 >= end;
}

// The running time of a buffer's start in its gate's segment, or none.
GstClockTime runningTime(const Gate* gate, const GstBuffer* buffer) {
    if (!GST_BUFFER_PTS_IS_VALID(buffer) || gate->segment.format != GST_FORMAT_TIME) return GST_CLOCK_TIME_NONE;
    return gst_segment_to_running_time(&gate->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
}

// Counts a picture the camera delivered at running time `time`: once a stretch of kDeliveryWindow
// is over, the owner hears how many pictures came in it. `closing`: the picture past a maximum
// duration's end, which only closes the last stretch.
void measureDelivery(Gate* gate, GstClockTime time, bool closing) {
    if (!GST_CLOCK_TIME_IS_VALID(time)) return;
    const bool open = GST_CLOCK_TIME_IS_VALID(gate->windowStart) && time > gate->windowStart;
    if (open && (closing || time >= gate->windowStart + kDeliveryWindow)) {
        gate->core->listener.branchDidMeasureDelivery(
            PictureDelivery{gate->windowPictures, std::chrono::nanoseconds(time - gate->windowStart)});
        gate->windowPictures = 0;
        gate->windowStart = time;
    }
    if (closing) return;
    if (!GST_CLOCK_TIME_IS_VALID(gate->windowStart)) gate->windowStart = time;
    ++gate->windowPictures;
}

// With a maximum duration the movie is that long, even from a camera slower than its rate: the
// gate keeps each picture back until the next one comes, and lets it last until then; the last one
// lasts until the end. Returns the picture kept, lasting until `until` when that is a time, or null.
GstBuffer* takeHeld(Gate* gate, GstClockTime until) {
    GstBuffer* held = std::exchange(gate->held, nullptr);
    if (held == nullptr) return nullptr;
    if (GST_CLOCK_TIME_IS_VALID(until) && until > gate->heldTime) {
        held = gst_buffer_make_writable(held);  // the picture's memory stays shared
        GST_BUFFER_DURATION(held) = until - gate->heldTime;
    }
    return held;
}

// Notes the first picture's time; sound waits for it.
void notePicture(Gate* gate, const GstBuffer* buffer) {
    VELVANE_LOG(GST_LEVEL_LOG, "Recording: picture at running time %" GST_TIME_FORMAT, GST_TIME_ARGS(runningTime(gate, buffer)));
    if (gate->core->firstPicture.load() != GST_CLOCK_TIME_NONE) return;
    const GstClockTime time = runningTime(gate, buffer);
    GstClockTime none = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(time) && gate->core->firstPicture.compare_exchange_strong(none, time)) {
        VELVANE_DEBUG("Recording: first picture at running time %" GST_TIME_FORMAT " (clock %" GST_TIME_FORMAT ")",
                      GST_TIME_ARGS(time), GST_TIME_ARGS(time + gst_element_get_base_time(gate->core->bin.get())));
    }
}

// Until the first sample is let in: the sound begins one encoder priming after the first picture
// (the encoder's output is moved back by as much: see unprime). Sound from before is dropped, a
// buffer that straddles the start is cut, and sound that only comes later is preceded by silence
// (up to two seconds; a microphone that needs longer starts its track late). Returns the buffer
// to let in, or null; `silence` receives what goes before it.
GstBuffer* beginSound(Gate* gate, GstBuffer* buffer, GstBuffer** silence) {
    *silence = nullptr;
    const GstClockTime picture = gate->core->firstPicture.load();
    const GstClockTime time = runningTime(gate, buffer);
    const GstAudioInfo& info = gate->sound;
    if (picture == GST_CLOCK_TIME_NONE || !GST_CLOCK_TIME_IS_VALID(time) || !gate->soundKnown) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    const auto rate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info));
    const auto frameBytes = static_cast<gsize>(GST_AUDIO_INFO_BPF(&info));
    const std::uint64_t frames = gst_buffer_get_size(buffer) / frameBytes;
    const auto start = static_cast<std::int64_t>(picture + gate->core->priming);
    const SoundStart cut = soundStart(start, static_cast<std::int64_t>(time), frames, rate);
    VELVANE_DEBUG("Recording: sound buffer at running time %" GST_TIME_FORMAT " (%llu samples) against a start at %"
                  GST_TIME_FORMAT ": %s, %llu cut off, %llu of silence before",
                  GST_TIME_ARGS(time), static_cast<unsigned long long>(frames), GST_TIME_ARGS(start),
                  cut.drop ? "dropped" : "kept", static_cast<unsigned long long>(cut.skipFrames),
                  static_cast<unsigned long long>(cut.silenceFrames));
    if (cut.drop) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    if (cut.skipFrames > 0) {
        const gsize skip = cut.skipFrames * frameBytes;
        GstBuffer* rest = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, skip, gst_buffer_get_size(buffer) - skip);
        GST_BUFFER_PTS(rest) = GST_BUFFER_PTS(buffer) + static_cast<GstClockTime>(ArrivalStamps::length(cut.skipFrames, rate));
        // Lengths are whole nanoseconds, rounded down: never a nanosecond before the start.
        const GstClockTime restTime = runningTime(gate, rest);
        if (GST_CLOCK_TIME_IS_VALID(restTime) && restTime < static_cast<GstClockTime>(start)) {
            GST_BUFFER_PTS(rest) += static_cast<GstClockTime>(start) - restTime;
        }
        GST_BUFFER_DTS(rest) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(rest) = static_cast<GstClockTime>(ArrivalStamps::length(frames - cut.skipFrames, rate));
        gst_buffer_unref(buffer);
        buffer = rest;
    }
    const std::uint64_t kMostSilence = 2ULL * rate;
    const auto silenceLength = static_cast<GstClockTime>(ArrivalStamps::length(cut.silenceFrames, rate));
    if (cut.silenceFrames > 0 && cut.silenceFrames <= kMostSilence && GST_BUFFER_PTS(buffer) >= silenceLength) {
        const gsize size = cut.silenceFrames * frameBytes;
        GstBuffer* quiet = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        if (quiet != nullptr && gst_buffer_map(quiet, &map, GST_MAP_WRITE)) {
            gst_audio_format_info_fill_silence(info.finfo, map.data, map.size);
            gst_buffer_unmap(quiet, &map);
            GST_BUFFER_PTS(quiet) = GST_BUFFER_PTS(buffer) - silenceLength;
            GST_BUFFER_DURATION(quiet) = silenceLength;
            *silence = quiet;
        } else if (quiet != nullptr) {
            gst_buffer_unref(quiet);
        }
    }
    gate->soundBegun = true;
    return buffer;
}

GstFlowReturn gateChain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    Gate* gate = gateOf(pad);
    // The picture kept back is taken by shutWhenIdle on the stopping thread once the pad is idle.
    const HandOverOnReturn handover(gate);
    if (gate->shut) {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    if (pastLimit(gate, buffer)) {
        const GstClockTime time = runningTime(gate, buffer);
        gst_buffer_unref(buffer);
        if (gate->video) {
            measureDelivery(gate, time, true);
            if (GstBuffer* last = takeHeld(gate, gate->core->endTime.load())) {
                gate->core->closingLength = GST_BUFFER_DURATION(last);
                gate->core->closingPicture = GST_BUFFER_PTS(last);
                (void)shield(gate, gst_proxy_pad_chain_default(pad, parent, last));
            }
        }
        closeAtLimit(gate);
        return GST_FLOW_OK;
    }
    if (gate->video) {
        const GstClockTime time = runningTime(gate, buffer);
        if (GST_CLOCK_TIME_IS_VALID(time)) {
            // The movie's times only go forward: a picture stamped no later than the one before is
            // not another moment.
            if (GST_CLOCK_TIME_IS_VALID(gate->previousPicture) && time <= gate->previousPicture) {
                gst_buffer_unref(buffer);
                return GST_FLOW_OK;
            }
            measureDelivery(gate, time, false);
            gate->previousPicture = time;
        }
        gate->core->delivered.fetch_add(1);
        notePicture(gate, buffer);
        if (gate->core->maxDuration && GST_CLOCK_TIME_IS_VALID(time)) {
            GstClockTime none = GST_CLOCK_TIME_NONE;
            gate->core->firstEntered.compare_exchange_strong(none, GST_BUFFER_PTS(buffer));
            GstBuffer* ready = takeHeld(gate, time);
            gate->held = buffer;
            gate->heldTime = time;
            if (ready == nullptr) return GST_FLOW_OK;
            buffer = ready;
        } else if (GstBuffer* ready = takeHeld(gate, GST_CLOCK_TIME_NONE)) {
            const GstFlowReturn result = shield(gate, gst_proxy_pad_chain_default(pad, parent, ready));
            if (gate->shut) {
                gst_buffer_unref(buffer);
                return result;
            }
        }
    } else if (!gate->soundBegun) {
        GstBuffer* silence = nullptr;
        buffer = beginSound(gate, buffer, &silence);
        if (buffer == nullptr) return GST_FLOW_OK;
        if (silence != nullptr) {
            const GstFlowReturn result = shield(gate, gst_proxy_pad_chain_default(pad, parent, silence));
            if (gate->shut) {
                gst_buffer_unref(buffer);
                return result;
            }
        }
    }
    return shield(gate, gst_proxy_pad_chain_default(pad, parent, buffer));
}

GstFlowReturn gateChainList(GstPad* pad, GstObject* parent, GstBufferList* list) {
    Gate* gate = gateOf(pad);
    const HandOverOnReturn handover(gate);
    if (gate->shut) {
        gst_buffer_list_unref(list);
        return GST_FLOW_OK;
    }
    if (gate->video || gate->core->maxDuration || gate->core->firstPicture.load() == GST_CLOCK_TIME_NONE ||
        !gate->soundBegun) {
        // Each buffer is held against the end time, or the start, on its own; every picture is
        // counted and its time checked.
        const guint length = gst_buffer_list_length(list);
        for (guint i = 0; i < length && !gate->shut; ++i) {
            gateChain(pad, parent, gst_buffer_ref(gst_buffer_list_get(list, i)));
        }
        gst_buffer_list_unref(list);
        return GST_FLOW_OK;
    }
    return shield(gate, gst_proxy_pad_chain_list_default(pad, parent, list));
}

gboolean gateEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (gateOf(pad)->shut) {
        gst_event_unref(event);
        return TRUE;
    }
    Gate* gate = gateOf(pad);
    const HandOverOnReturn handover(gate);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) gst_event_copy_segment(event, &gate->segment);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && !gate->video) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        gate->soundKnown = caps != nullptr && gst_audio_info_from_caps(&gate->sound, caps) &&
                           GST_AUDIO_INFO_RATE(&gate->sound) > 0 && GST_AUDIO_INFO_BPF(&gate->sound) > 0;
    }
    gst_pad_event_default(pad, parent, event);
    return TRUE;
}

// Runs once the entrance carries no buffer: the last buffer let through is followed by end-of-stream.
GstPadProbeReturn shutWhenIdle(GstPad*, GstPadProbeInfo*, gpointer data) {
    takeOver(data);
    Gate* gate = static_cast<Gate*>(data);
    if (!gate->shut.exchange(true)) {
        const PadRef target = PadRef::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(gate->entrance.get())));
        // The picture kept back goes in first, with its own length (no buffer passes meanwhile).
        if (GstBuffer* last = takeHeld(gate, GST_CLOCK_TIME_NONE)) {
            if (target) {
                (void)gst_pad_chain(target.get(), last);
            } else {
                gst_buffer_unref(last);
            }
        }
        if (target) gst_pad_send_event(target.get(), gst_event_new_eos());
    }
    return GST_PAD_PROBE_REMOVE;
}

// The parser gives every encoded picture a frame at the format's rate, and the muxer gives the last
// one its buffer's length: the last picture before a maximum duration's end gets back the length
// the gate gave it, up to the end. (Found by its timestamp, moved as the encoder moved the first.)
GstPadProbeReturn lastReachesTheEnd(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* core = coreOf(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    if (core->firstEncoded == GST_CLOCK_TIME_NONE) core->firstEncoded = GST_BUFFER_PTS(buffer);
    const GstClockTime closing = core->closingPicture.load();
    const GstClockTime first = core->firstEntered.load();
    if (closing == GST_CLOCK_TIME_NONE || first == GST_CLOCK_TIME_NONE || closing < first) return GST_PAD_PROBE_OK;
    if (GST_BUFFER_PTS(buffer) - core->firstEncoded != closing - first) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_DURATION(buffer) = core->closingLength.load();
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// Counts pictures entering the muxer, announces the first, and watches free space.
GstPadProbeReturn watchPictures(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* core = coreOf(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer != nullptr) {
        VELVANE_LOG(GST_LEVEL_LOG, "Recording: picture into the muxer at %" GST_TIME_FORMAT " (decode %" GST_TIME_FORMAT ")",
                    GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(GST_BUFFER_DTS(buffer)));
    }
    if (core->frames.fetch_add(1) == 0) core->listener.branchDidWriteFirstFrame();
    const auto now = std::chrono::steady_clock::now();
    if (now >= core->nextSpaceCheck && !core->lowOnSpace) {
        core->nextSpaceCheck = now + core->reserve.checkInterval;
        const auto free = availableBytes(core->folder);
        if (free && *free < core->reserve.bytes && !core->lowOnSpace.exchange(true)) {
            core->listener.branchIsLowOnSpace();
        }
    }
    return GST_PAD_PROBE_OK;
}

// The sound's encoder hands out its first frame, the priming, stamped with its first sample's
// time, and every later frame likewise one frame late: each frame decodes into the sound of the
// one before it. Moved back by the priming, every frame is stamped with when its sound was taken
// (and the first, all priming, comes just before the first sample), so players that know nothing
// of priming still play the sound with its pictures.
GstPadProbeReturn unprime(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const auto* core = coreOf(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr || core->priming == 0 || !GST_BUFFER_PTS_IS_VALID(buffer) ||
        GST_BUFFER_PTS(buffer) < core->priming) {
        return GST_PAD_PROBE_OK;
    }
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    VELVANE_LOG(GST_LEVEL_LOG, "Recording: AAC frame at %" GST_TIME_FORMAT " (%" GST_TIME_FORMAT "), moved back by the priming",
                GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(GST_BUFFER_DURATION(buffer)));
    GST_BUFFER_PTS(buffer) -= core->priming;
    if (GST_BUFFER_DTS_IS_VALID(buffer)) {
        GST_BUFFER_DTS(buffer) = GST_BUFFER_DTS(buffer) >= core->priming ? GST_BUFFER_DTS(buffer) - core->priming : 0;
    }
    handOver(buffer);  // through the muxer's input queue to alignPartSound on that queue's thread
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countWrites(GstPad*, GstPadProbeInfo*, gpointer data) {
    coreOf(data)->writes.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// Writes the rotation into each movie header on its way to the file: the muxer emits every moov
// (the first one, which a file cut off by a crash plays with, and the final one) as one buffer.
// Nothing else writes it: finishing carries the first header's matrix into the ordinary movie.
GstPadProbeReturn rotateMovieHeaders(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const auto* core = coreOf(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gsize size = buffer ? gst_buffer_get_size(buffer) : 0;
    if (size < 8) return GST_PAD_PROBE_OK;
    std::array<std::uint8_t, 16> header{};
    const gsize got = gst_buffer_extract(buffer, 0, header.data(), header.size());
    const auto atom = mov::readHeader(std::span(header).first(got), 0, size);
    if (!atom || atom->type != mov::fourcc("moov") || atom->size != size) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        // A header it cannot read stays as the muxer wrote it; the output checks the finished file.
        (void)mov::setVideoRotation(std::span<std::uint8_t>(map.data, map.size), core->rotation);
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

// ---------------------------------------------------------------------------------------------
// Parts

// Creates a file that must not exist yet, private to its owner, and locks it (flock) so that no
// other Velvane takes it for one left by a crash while it is written.
Result<FileDescriptor> createLocked(const std::filesystem::path& file) {
    FileDescriptor lock(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!lock.valid()) return fileCreationError(std::error_code(errno, std::generic_category()), file);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlink(file.c_str());
        return fileCreationError(std::error_code(error, std::generic_category()), file);
    }
    return lock;
}

// Asks the splitter to end the part at the first key frame at least the part's length after the
// part's first picture: that key frame is the next part's first picture. (The splitter, left to
// itself, would end a part at the last key frame before its length.) Runs on the thread that pushes
// encoded pictures into the splitter, before the splitter sees the picture.
GstPadProbeReturn splitAtKeyFrames(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* core = coreOf(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) gst_event_copy_segment(event, &core->partSegment);
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) || core->partSegment.format != GST_FORMAT_TIME) {
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime time = gst_segment_to_running_time(&core->partSegment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(time)) return GST_PAD_PROBE_OK;
    if (core->partStart == GST_CLOCK_TIME_NONE) {
        core->partStart = time;
        std::lock_guard lock(core->partsMutex);
        core->partCuts.push_back(time);
        return GST_PAD_PROBE_OK;
    }
    const bool keyFrame = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    // Within a frame of the part's length counts as there: camera times jitter, and a part's first
    // picture may have come late (the pictures keep the times they came with).
    if (keyFrame && time + core->pictureDuration > core->partStart + static_cast<GstClockTime>(core->partDuration->count())) {
        // The pictures before this one close the part; this one opens the next.
        g_signal_emit_by_name(core->splitter, "split-after");
        core->partStart = time;
        std::lock_guard lock(core->partsMutex);
        core->partCuts.push_back(time);
    }
    return GST_PAD_PROBE_OK;
}

// What one of the muxer's inputs has seen (only its streaming thread).
struct MuxerInput {
    RecordingBranch::Core* core = nullptr;
    bool video = false;
    GstSegment segment{};
    bool partOpens = false;    // sound: a segment came, so the next buffer is a part's first
};

// The muxer, in parts, starts each track of a part at that track's own first buffer: a part whose
// sound began half an AAC frame after its first picture played its sound that much early. The
// first sound buffer of each later part (the first after the segment the splitter sends as it
// opens a part) is stamped with the part's first picture's time instead (the muxer takes each
// sample's length from the next one's time, so only that frame moves); the first part's sound
// begins with its picture already. The parts' first pictures are known where the splitter takes
// them in; the muxer sees the same times moved by what the first picture shows.
GstPadProbeReturn alignPartSound(GstPad*, GstPadProbeInfo* info, gpointer data) {
    takeOver(data);
    auto* input = static_cast<MuxerInput*>(data);
    RecordingBranch::Core* core = input->core;
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &input->segment);
            input->partOpens = true;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer != nullptr) takeOver(buffer);  // a sound buffer was restamped by unprime on the encoder's thread
    const bool opens = std::exchange(input->partOpens, false);
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer) || input->segment.format != GST_FORMAT_TIME) {
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime time = gst_segment_to_running_time(&input->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(time)) return GST_PAD_PROBE_OK;
    std::lock_guard lock(core->partsMutex);
    if (input->video) {
        if (core->partPictures.empty()) core->partPictures.push_back(time);
        return GST_PAD_PROBE_OK;
    }
    if (!opens || core->partPictures.empty() || core->partCuts.size() < 2) return GST_PAD_PROBE_OK;
    // The cut nearest to the buffer, within an AAC frame or so: anything further is not where a
    // part's sound begins (and the first part's is where it should be).
    constexpr GstClockTime kNearest = 30 * GST_MSECOND;
    GstClockTime cut = GST_CLOCK_TIME_NONE;
    for (std::size_t k = 1; k < core->partCuts.size(); ++k) {
        if (core->partCuts[k] < core->partCuts[0]) continue;
        const GstClockTime candidate = core->partPictures[0] + (core->partCuts[k] - core->partCuts[0]);
        const GstClockTime distance = candidate > time ? candidate - time : time - candidate;
        if (distance <= kNearest) cut = candidate;
    }
    if (cut == GST_CLOCK_TIME_NONE) return GST_PAD_PROBE_OK;
    const guint64 position = gst_segment_position_from_running_time(&input->segment, GST_FORMAT_TIME, cut);
    if (position == GST_CLOCK_TIME_NONE) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GST_BUFFER_PTS(buffer) = position;
    if (GST_BUFFER_DTS_IS_VALID(buffer)) GST_BUFFER_DTS(buffer) = position;
    return GST_PAD_PROBE_OK;
}

void watchMuxerInput(GstElement* muxer, const char* name, RecordingBranch::Core* core, bool video) {
    const PadRef pad = PadRef::adopt(gst_element_get_static_pad(muxer, name));
    if (!pad) return;
    auto* input = new MuxerInput{core, video, {}, 1};
    gst_segment_init(&input->segment, GST_FORMAT_UNDEFINED);
    handOver(input);
    gst_pad_add_probe(pad.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      alignPartSound, input, [](gpointer p) { delete static_cast<MuxerInput*>(p); });
}

// The splitter asks where each part goes, on its writing thread: the first part into the file
// create() made; each later one, once the part before it has been written whole and its file
// closed, into a new file made here.
gchar* nameNextPart(GstElement*, guint fragment, GstSample*, gpointer data) {
    auto* core = coreOf(data);
    if (fragment == 0) return g_strdup(core->file.c_str());
    const std::filesystem::path previous = core->file;
    const std::filesystem::path next = core->listener.fileForNextPart(previous);
    // Without a new file the writer gets no name at all and fails, rather than overwrite a part.
    if (next.empty()) {
        core->fail("the next part’s file couldn’t be named");
        return g_strdup("");
    }
    auto lock = createLocked(next);
    if (!lock) {
        core->fail(lock.error().localizedDescription());
        return g_strdup("");
    }
    FileDescriptor finished = std::exchange(core->lock, std::move(lock).value());
    core->file = next;
    if (core->dataSync) core->dataSync->follow(core->lock.get());
    core->listener.branchDidFinishPart(previous, std::move(finished), next);
    return g_strdup(next.c_str());
}

// ---------------------------------------------------------------------------------------------
// Elements

Result<ElementRef> makeElement(const ElementSpec& spec) {
    ElementRef element = gst::makeElement(spec.factory.c_str());
    if (!element) {
        return Error{kCaptureErrorDomain, 0, "The recording element “" + spec.factory + "” is not installed.", {}};
    }
    for (const auto& [name, value] : spec.properties) {
        gst_util_set_object_arg(G_OBJECT(element.get()), name.c_str(), value.c_str());
    }
    return element;
}

}  // namespace

std::optional<std::uint64_t> availableBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// ---------------------------------------------------------------------------------------------
// The branch

RecordingBranch::RecordingBranch(std::unique_ptr<Core> core) : core_(std::move(core)) {}

RecordingBranch::~RecordingBranch() {
    // Detached by the session, the bin is at NULL: its streaming threads have stopped, and only they
    // (and whoever changes its state) post into it, so its message handler has run for the last time
    // and the core can go. The handler's pointer to the core is written once, before the bin first
    // runs, and never again: clearing it here would race with the handler's last read. A bin that
    // never joined a pipeline is stopped here.
    core_->shutAll();
    if (GST_OBJECT_PARENT(core_->bin.get()) == nullptr) gst_element_set_state(core_->bin.get(), GST_STATE_NULL);
}

std::uint64_t RecordingBranch::framesWritten() const { return core_->frames.load(); }

std::uint64_t RecordingBranch::picturesDelivered() const { return core_->delivered.load(); }

std::uint64_t RecordingBranch::progress() const { return core_->frames.load() + core_->writes.load(); }

Result<std::unique_ptr<RecordingBranch>> RecordingBranch::create(const RecordingFormat& format,
                                                                 const std::filesystem::path& file,
                                                                 const StorageReserve& reserve, Listener& listener) {
    auto plan = planBranch(format, file);
    if (!plan) return plan.error();

    // The file exists, private to its owner, before the sink opens it (and keeps its mode). It stays
    // locked while it is written.
    auto lock = createLocked(file);
    if (!lock) return lock.error();

    auto core = std::make_unique<Core>(listener, reserve, file.parent_path(), format.rotation);
    core->maxDuration = format.maxDuration;
    if (format.rateNumerator > 0 && format.rateDenominator > 0) {
        core->pictureDuration = gst_util_uint64_scale_int(GST_SECOND, format.rateDenominator, format.rateNumerator);
    }
    core->partDuration = format.partDuration;
    core->file = file;
    core->lock = std::move(lock).value();
    core->dataSync = std::make_unique<PeriodicDataSync>(kDataSyncInterval);
    core->dataSync->follow(core->lock.get());
    gst_segment_init(&core->partSegment, GST_FORMAT_UNDEFINED);
    // The bin finishes its elements' asynchronous state changes itself (the splitter of a recording
    // in parts changes state asynchronously). Passed up, one made the running pipeline lose its
    // state and start again at running time 0: the pictures and sound after it were stamped from 0
    // again while the first part's start stayed where it was, and that part's sound overlapped
    // itself (more frames than its pictures last, the sound a picture or more out of step).
    core->bin = ElementRef::sink(asElement(
        g_object_new(recordingBinType(), "name", "recording", "async-handling", TRUE, nullptr)));
    GstBin* bin = GST_BIN(core->bin.get());
    reinterpret_cast<RecordingBin*>(bin)->core = core.get();
    handOver(bin);  // to the threads that post its elements' messages

    // Builds a chain inside the bin; returns its first and last elements.
    auto build = [&](const std::vector<ElementSpec>& specs) -> Result<std::pair<GstElement*, GstElement*>> {
        GstElement* first = nullptr;
        GstElement* last = nullptr;
        for (const ElementSpec& spec : specs) {
            auto element = makeElement(spec);
            if (!element) return element.error();
            GstElement* raw = element.value().get();
            gst_bin_add(bin, raw);
            if (last != nullptr && !gst_element_link(last, raw)) {
                return Error{kCaptureErrorDomain, 0, "The recording elements could not be linked.", {}};
            }
            if (first == nullptr) first = raw;
            last = raw;
        }
        return std::pair{first, last};
    };
    auto addGate = [&](GstElement* first, const char* name) {
        auto gate = std::make_unique<Gate>();
        gate->core = core.get();
        gate->video = std::string_view(name) == "video";
        gst_segment_init(&gate->segment, GST_FORMAT_UNDEFINED);
        const PadRef target = PadRef::adopt(gst_element_get_static_pad(first, "sink"));
        gate->entrance = PadRef::retain(gst_ghost_pad_new(name, target.get()));
        GstPad* entrance = gate->entrance.get();
        gst_pad_set_element_private(entrance, gate.get());
        gst_pad_set_chain_function_full(entrance, gateChain, nullptr, nullptr);
        gst_pad_set_chain_list_function_full(entrance, gateChainList, nullptr, nullptr);
        gst_pad_set_event_function_full(entrance, gateEvent, nullptr, nullptr);
        gst_element_add_pad(GST_ELEMENT(bin), entrance);
        handOver(gate.get());  // to the threads that stream into it
        core->gates.push_back(std::move(gate));
    };

    auto muxer = makeElement(plan.value().muxer);
    if (!muxer) return muxer.error();
    auto sink = makeElement(plan.value().sink);
    if (!sink) return sink.error();
    {
        const PadRef toFile = PadRef::adopt(gst_element_get_static_pad(sink.value().get(), "sink"));
        gst_pad_add_probe(toFile.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          countWrites, core.get(), nullptr);
        if (format.rotation != 0) {
            gst_pad_add_probe(toFile.get(), GST_PAD_PROBE_TYPE_BUFFER, rotateMovieHeaders, core.get(), nullptr);
        }
    }
    // Where the encoded streams go: the muxer itself, or the splitter that holds it for a recording in
    // parts (and reuses it, with the same file sink, for every part).
    GstElement* writer = muxer.value().get();
    const char* videoPad = "video_%u";
    if (format.partDuration) {
        ElementRef splitter = gst::makeElement("splitmuxsink");
        if (!splitter) {
            return Error{kCaptureErrorDomain, 0, "The recording element “splitmuxsink” is not installed.", {}};
        }
        g_object_set(splitter.get(), "muxer", muxer.value().get(), "sink", sink.value().get(), "async-finalize", FALSE,
                     "max-size-time", guint64{0}, "max-size-bytes", guint64{0}, nullptr);
        g_signal_connect(splitter.get(), "format-location-full", G_CALLBACK(nameNextPart), core.get());
        gst_bin_add(bin, splitter.get());
        core->splitter = splitter.get();
        writer = splitter.get();
        videoPad = "video";
    } else {
        gst_bin_add_many(bin, muxer.value().get(), sink.value().get(), nullptr);
        if (!gst_element_link(muxer.value().get(), sink.value().get())) {
            return Error{kCaptureErrorDomain, 0, "The movie writer could not be linked.", {}};
        }
    }

    auto video = build(plan.value().video);
    if (!video) return video.error();
    {
        const PadRef writerPad = PadRef::adopt(gst_element_request_pad_simple(writer, videoPad));
        const PadRef out = PadRef::adopt(gst_element_get_static_pad(video.value().second, "src"));
        if (!writerPad || gst_pad_link(out.get(), writerPad.get()) != GST_PAD_LINK_OK) {
            return Error{kCaptureErrorDomain, 0, "The movie writer refused the video.", {}};
        }
        // Pictures are counted where they enter the muxer (inside the splitter, the pad it asked for).
        const PadRef muxPad = format.partDuration ? PadRef::adopt(gst_element_get_static_pad(muxer.value().get(), "video_0"))
                                                  : writerPad;
        if (!muxPad) return Error{kCaptureErrorDomain, 0, "The movie writer refused the video.", {}};
        gst_pad_add_probe(muxPad.get(), GST_PAD_PROBE_TYPE_BUFFER, watchPictures, core.get(), nullptr);
        if (format.maxDuration) gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, lastReachesTheEnd, core.get(), nullptr);
        if (format.partDuration) {
            gst_pad_add_probe(out.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              splitAtKeyFrames, core.get(), nullptr);
        }
    }
    addGate(video.value().first, "video");

    if (!plan.value().audio.empty()) {
        auto audio = build(plan.value().audio);
        if (!audio) return audio.error();
        const PadRef writerPad = PadRef::adopt(gst_element_request_pad_simple(writer, "audio_%u"));
        const PadRef out = PadRef::adopt(gst_element_get_static_pad(audio.value().second, "src"));
        if (!writerPad || gst_pad_link(out.get(), writerPad.get()) != GST_PAD_LINK_OK) {
            return Error{kCaptureErrorDomain, 0, "The movie writer refused the sound.", {}};
        }
        core->priming = gst_util_uint64_scale_int(plan.value().audioPrimingFrames, GST_SECOND, kSoundRate);
        if (format.partDuration) {
            watchMuxerInput(muxer.value().get(), "video_0", core.get(), true);
            watchMuxerInput(muxer.value().get(), "audio_0", core.get(), false);
        }
        gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, unprime, core.get(), nullptr);
        addGate(audio.value().first, "audio");
    }
    handOver(core.get());  // to the streaming threads that run its probes and handlers
    return std::unique_ptr<RecordingBranch>(new RecordingBranch(std::move(core)));
}

GstElement* RecordingBranch::bin() const { return core_->bin.get(); }

std::vector<GstPad*> RecordingBranch::entrances() const {
    std::vector<GstPad*> pads;
    for (const auto& gate : core_->gates) pads.push_back(gate->entrance.get());
    return pads;
}

void RecordingBranch::finish() {
    for (const auto& gate : core_->gates) {
        gst_pad_add_probe(gate->entrance.get(), GST_PAD_PROBE_TYPE_IDLE, shutWhenIdle, gate.get(), nullptr);
    }
}

void RecordingBranch::shut() { core_->shutAll(); }

FileDescriptor RecordingBranch::releaseLock() { return std::move(core_->lock); }

}  // namespace velvane::platform::gst
