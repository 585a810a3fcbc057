#include "platform/gst/capture/session_pipeline.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <optional>

#include "platform/handover.h"
#include "platform/movie/sound_timing.h"

#include "platform/gst/gst_debug.h"

namespace velvane::platform::gst {

namespace {

GstPadProbeReturn onVideoFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    CaptureSessionState::ofProbeData(data).frameArrived();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onSound(GstPad*, GstPadProbeInfo*, gpointer data) {
    CaptureSessionState::ofProbeData(data).soundArrived();
    return GST_PAD_PROBE_OK;
}

// Capture times for a microphone's sound. A source that stamps nothing itself gets the moment each
// buffer reaches us (the base source's do-timestamp): that is when the buffer's last sample had
// been taken, and a little later. Such a stamp is told from a device's own capture time by its
// age: taken just now, while a device's stamp of the first sample is at least a buffer old. Only
// the microphone's streaming thread runs it.
struct SoundStamper {
    GstElement* source = nullptr;  // the microphone's source element; the pipeline holds it
    std::uint32_t rate = 0;
    std::uint32_t frameBytes = 0;
    std::optional<ArrivalStamps> stamps;
};

// What the source reports as its latency (the pipeline's latency query), as far as it is believed
// (captureLatency); else none.
std::int64_t reportedLatency(GstElement* source) {
    Ref<GstQuery> query = Ref<GstQuery>::adopt(gst_query_new_latency());
    if (!gst_element_query(source, query.get())) return 0;
    gboolean live = FALSE;
    GstClockTime least = 0;
    gst_query_parse_latency(query.get(), &live, &least, nullptr);
    GstElementFactory* factory = gst_element_get_factory(source);
    const char* name = factory != nullptr ? GST_OBJECT_NAME(factory) : "";
    return captureLatency(name != nullptr ? name : "", live != FALSE,
                          GST_CLOCK_TIME_IS_VALID(least) ? static_cast<std::int64_t>(std::min<GstClockTime>(least, GST_SECOND)) : 0);
}

GstPadProbeReturn stampSound(GstPad*, GstPadProbeInfo* info, gpointer data) {
    takeOver(data);
    auto* stamper = static_cast<SoundStamper*>(data);
    if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            GstAudioInfo audio;
            if (caps != nullptr && gst_audio_info_from_caps(&audio, caps) && GST_AUDIO_INFO_RATE(&audio) > 0 &&
                GST_AUDIO_INFO_BPF(&audio) > 0) {
                stamper->rate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&audio));
                stamper->frameBytes = static_cast<std::uint32_t>(GST_AUDIO_INFO_BPF(&audio));
                stamper->stamps.reset();
            }
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP || GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            stamper->stamps.reset();
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer == nullptr || stamper->rate == 0 || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    const Ref<GstClock> clock = Ref<GstClock>::adopt(gst_element_get_clock(stamper->source));
    if (!clock) return GST_PAD_PROBE_OK;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(stamper->source);
    if (now < base) return GST_PAD_PROBE_OK;
    const auto arrival = static_cast<std::int64_t>(now - base);
    const std::uint64_t frames = gst_buffer_get_size(buffer) / stamper->frameBytes;
    const std::int64_t length = ArrivalStamps::length(frames, stamper->rate);
    const auto stamp = static_cast<std::int64_t>(GST_BUFFER_PTS(buffer));
    if (frames == 0 || arrival - stamp >= length / 2) return GST_PAD_PROBE_OK;  // the device's own time
    if (!stamper->stamps) stamper->stamps.emplace(stamper->rate, reportedLatency(stamper->source));
    const std::int64_t taken = stamper->stamps->captureTime(arrival, frames);
    VELVANE_LOG(GST_LEVEL_LOG, "Microphone: %llu samples arrived at %" GST_TIME_FORMAT " (clock %" GST_TIME_FORMAT
                "), taken at %" GST_TIME_FORMAT, static_cast<unsigned long long>(frames), GST_TIME_ARGS(arrival),
                GST_TIME_ARGS(now), GST_TIME_ARGS(taken));
    if (taken < 0) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(taken);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(length);
    return GST_PAD_PROBE_OK;
}

// Only for sources asked to stamp what comes without a time (device sources; the virtual
// microphone stamps its own sound).
void stampCaptureTimes(GstElement* source) {
    if (!GST_IS_BASE_SRC(source) || !gst_base_src_get_do_timestamp(GST_BASE_SRC(source))) return;
    const PadRef out = PadRef::adopt(gst_element_get_static_pad(source, "src"));
    if (!out) return;
    auto* stamper = new SoundStamper{source, 0, 0, std::nullopt};
    handOver(stamper);
    gst_pad_add_probe(out.get(), static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      stampSound, stamper, [](gpointer data) { delete static_cast<SoundStamper*>(data); });
}

// Drops requests to renegotiate on their way to a source.
GstPadProbeReturn dropReconfigure(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    return event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// A camera or microphone is asked for its format once, when its source starts. Elements joining or
// leaving downstream (the preview, a recording's branch) ask upstream to renegotiate; PipeWire's
// source answers that by disconnecting from the device and connecting again, after which some
// devices never deliver. What follows the source converts whatever it delivers, so those requests
// stop at `next`, the element right after the source.
void keepSourceFormat(GstElement* next) {
    const PadRef sink = PadRef::adopt(gst_element_get_static_pad(next, "sink"));
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, dropReconfigure, nullptr, nullptr);
}

PadRef staticPad(GstElement* element, const char* name) {
    return PadRef::adopt(gst_element_get_static_pad(element, name));
}

// A sink that takes everything at once, on the streaming thread that brings it: keeps a tee
// flowing whatever else is attached, with no thread of its own to wake for each picture and each
// piece of sound, and holding none of the camera's buffers.
ElementRef drain() {
    ElementRef sink = makeElement("fakesink");
    if (sink) g_object_set(sink.get(), "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    return sink;
}

// Elements in a bin, linked in order, with the last one's src pad as the bin's.
ElementRef sourceBin(const char* name, const std::vector<ElementRef>& chain) {
    ElementRef bin = makeBin(name);
    for (const ElementRef& e : chain) gst_bin_add(asBin(bin.get()), e.get());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1].get(), chain[i].get())) return {};
    }
    const PadRef src = staticPad(chain.back().get(), "src");
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", src.get()));
    return bin;
}

}  // namespace

SessionPipeline::SessionPipeline(std::shared_ptr<CaptureSessionState> state) : state_(std::move(state)) {
    pipeline_ = makePipeline("velvane-capture");
    videoTee_ = makeElement("tee", "velvane-video-tee");
    g_object_set(videoTee_.get(), "allow-not-linked", TRUE, nullptr);
    ElementRef sink = drain();
    gst_bin_add_many(asBin(pipeline_.get()), videoTee_.get(), sink.get(), nullptr);
    gst_element_link(videoTee_.get(), sink.get());
    videoTeeSink_ = staticPad(videoTee_.get(), "sink");
    frameProbe_ = gst_pad_add_probe(videoTeeSink_.get(), GST_PAD_PROBE_TYPE_BUFFER, onVideoFrame,
                                    CaptureSessionState::probeData(state_), CaptureSessionState::releaseProbeData);
    // The outputs see the bus first: an error of a recording's own is theirs, not the session's.
    bus_ = std::make_unique<BusObserver>(BusRef::adopt(gst_element_get_bus(pipeline_.get())));
    bus_->addFilter([state = state_](GstMessage* message) {
        for (const auto& [output, hook] : state->outputs()) {
            if (hook->sessionBusMessage(message)) return true;
        }
        return false;
    });
    bus_->addFilter([state = state_](GstMessage* message) { return state->busMessage(message); });
}

SessionPipeline::~SessionPipeline() {
    // Normally torn down by close(); this covers a pipeline that was never closed.
    if (!closed_) teardown();
}

bool SessionPipeline::close(std::chrono::milliseconds limit) {
    auto done = std::make_shared<Completion>();
    post([done](SessionPipeline& self) {
        self.teardown();
        done->complete();
    });
    if (done->waitFor(limit)) return true;
    // For the debug log: a camera that stopped answering is the user's to hear of as a failure.
    g_debug("The capture pipeline is still busy after %lld ms; it is left to end on its own",
              static_cast<long long>(limit.count()));
    return false;
}

void SessionPipeline::teardown() {
    closed_ = true;
    for (Preview& preview : previews_) quiescePreview(preview);
    branches_.clear();
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    teardownVideo();
    teardownAudio();
    previews_.clear();
    gst_pad_remove_probe(videoTeeSink_.get(), frameProbe_);
    bus_.reset();
}

bool SessionPipeline::playing() const {
    GstState state = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_.get(), &state, &pending, 0);
    return state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
}

bool SessionPipeline::reconfigure(const std::optional<VideoConfig>& video, const std::shared_ptr<GstCaptureDevice>& audio) {
    bool changed = false;
    if (video != builtVideo_ || (video && !videoSource_)) {
        teardownVideo();
        if (video) buildVideo(*video);
        changed = true;
    }
    // A microphone whose source could not be built is tried again.
    if (audio != builtAudio_ || (audio && audioChain_.empty())) {
        teardownAudio();
        if (audio) buildAudio(audio);
        changed = true;
    }
    if (changed && playing()) gst_bin_recalculate_latency(asBin(pipeline_.get()));
    return changed;
}

bool SessionPipeline::buildVideo(const VideoConfig& config) {
    builtVideo_ = config;
    Result<ElementRef> source = config.device->makeSourceElement();
    if (!source) {
        g_warning("%s", source.error().description.c_str());
        return false;
    }
    const CameraFormat& format = config.format->cameraFormat();
    ElementRef filter = makeElement("capsfilter");
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string(capsForFormat(format, config.rate).c_str()));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    std::vector<ElementRef> chain{source.value(), filter};
    if (format.encoding == FrameEncoding::jpeg) {
        // Cameras that only send JPEG at this size: decode here, so every branch sees raw frames.
        chain.push_back(makeElement("jpegparse"));
        chain.push_back(makeElement("jpegdec"));
    }
    if (std::any_of(chain.begin(), chain.end(), [](const ElementRef& e) { return !e; })) return false;
    ElementRef bin = sourceBin("velvane-video-source", chain);
    if (!bin) return false;
    keepSourceFormat(filter.get());  // the filter fixes the camera's format
    gst_bin_add(asBin(pipeline_.get()), bin.get());
    const PadRef src = staticPad(bin.get(), "src");
    if (gst_pad_link(src.get(), videoTeeSink_.get()) != GST_PAD_LINK_OK) {
        gst_bin_remove(asBin(pipeline_.get()), bin.get());
        return false;
    }
    videoSource_ = bin;
    config.device->sourceBuilt();
    applyPicture();
    if (playing()) {
        state_->restartStallClock();
        gst_element_sync_state_with_parent(bin.get());
    }
    return true;
}

void SessionPipeline::teardownVideo() {
    const std::optional<VideoConfig> built = std::exchange(builtVideo_, std::nullopt);
    if (!videoSource_) return;
    gst_element_set_state(videoSource_.get(), GST_STATE_NULL);
    const PadRef src = staticPad(videoSource_.get(), "src");
    gst_pad_unlink(src.get(), videoTeeSink_.get());
    gst_bin_remove(asBin(pipeline_.get()), videoSource_.get());
    videoSource_.reset();
    if (built) built->device->sourceReleased();
}

bool SessionPipeline::buildAudio(const std::shared_ptr<GstCaptureDevice>& device) {
    Result<ElementRef> source = device->makeSourceElement();
    if (!source) {
        g_warning("%s", source.error().description.c_str());
        return false;
    }
    ElementRef filter = makeElement("capsfilter");
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string("audio/x-raw, rate=(int)48000, channels=(int)2"));
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    const std::vector<ElementRef> chain{source.value(), makeElement("audioconvert"), makeElement("audioresample"), filter};
    if (std::any_of(chain.begin(), chain.end(), [](const ElementRef& e) { return !e; })) return false;
    ElementRef bin = sourceBin(CaptureSessionState::kAudioSourceName, chain);
    ElementRef tee = makeElement("tee", "velvane-audio-tee");
    ElementRef sink = drain();
    if (!bin || !tee || !sink) return false;
    keepSourceFormat(chain[1].get());
    stampCaptureTimes(chain[0].get());
    g_object_set(tee.get(), "allow-not-linked", TRUE, nullptr);
    state_->expectSound();
    const PadRef teeSink = staticPad(tee.get(), "sink");
    gst_pad_add_probe(teeSink.get(), GST_PAD_PROBE_TYPE_BUFFER, onSound, CaptureSessionState::probeData(state_), CaptureSessionState::releaseProbeData);
    gst_bin_add_many(asBin(pipeline_.get()), bin.get(), tee.get(), sink.get(), nullptr);
    gst_element_link_many(bin.get(), tee.get(), sink.get(), nullptr);
    audioChain_ = {bin, tee, sink};
    // Only a microphone whose source is in the pipeline counts as built.
    builtAudio_ = device;
    device->sourceBuilt();

    if (playing()) {
        for (auto it = audioChain_.rbegin(); it != audioChain_.rend(); ++it) gst_element_sync_state_with_parent(it->get());
        state_->awaitSound(kSoundStartTimeout);
    }
    state_->setAudioTee(tee.get());
    return true;
}

void SessionPipeline::teardownAudio() {
    const std::shared_ptr<GstCaptureDevice> built = std::exchange(builtAudio_, nullptr);
    state_->setAudioTee(nullptr);
    if (audioChain_.empty()) return;
    for (const ElementRef& element : audioChain_) gst_element_set_state(element.get(), GST_STATE_NULL);
    for (const ElementRef& element : audioChain_) gst_bin_remove(asBin(pipeline_.get()), element.get());
    audioChain_.clear();
    if (built) built->sourceReleased();
}

void SessionPipeline::play(std::uint64_t run) {
    if (!state_->isCurrent(run, SessionState::starting)) return;  // given up meanwhile
    if (builtVideo_ && !videoSource_) buildVideo(*builtVideo_);  // an earlier build failed: try again
    if (builtVideo_ && !videoSource_) {
        state_->fail("the camera's source could not be made", "the camera stopped working");
        return;
    }
    reconnectPreviews();
    // May take long: a PipeWire camera that stopped answering holds this for half a minute. The
    // session does not wait for it; it waits for the first picture, or a failure, with a bound.
    state_->enteringPlay();
    const GstStateChangeReturn started = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    state_->leftPlay();
    if (started == GST_STATE_CHANGE_FAILURE) state_->fail("the pipeline could not be started", "the camera stopped working");
}

void SessionPipeline::stop() {
    for (Preview& preview : previews_) quiescePreview(preview);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void SessionPipeline::stopIf(std::uint64_t run, SessionState state) {
    if (!state_->isCurrent(run, state)) return;
    // A session that failed leaves its graph as it was at the failure, for GStreamer's tools.
    if (state == SessionState::failed) dumpGraph(pipeline_.get(), "session-failed");
    stop();
}

// The OpenGL stages of a preview drop their context when they stop (PAUSED to READY), and a stage
// stops while the branch's own thread may still be asking it about allocation, for the first frame
// or a new format: a stage without its context then makes a buffer pool without one, and
// GStreamer aborts. The whole pipeline stops its elements from the sinks up, so a preview must
// first be emptied: cut from the tee once no frame passes, then its queue stopped, which waits for
// the frame its thread is carrying. After that no thread is inside the branch while it stops.
void SessionPipeline::quiescePreview(Preview& preview) {
    if (preview.teePad) unlinkWhenIdle(preview.teePad.get());
    gst_element_set_state(preview.branch->entry(), GST_STATE_READY);
}

// Before the pipeline starts again: the previews emptied by a stop rejoin the tee.
void SessionPipeline::reconnectPreviews() {
    for (Preview& preview : previews_) {
        if (!preview.teePad || gst_pad_is_linked(preview.teePad.get())) continue;
        const PadRef binSink = staticPad(preview.branch->bin(), "sink");
        gst_pad_link(preview.teePad.get(), binSink.get());
    }
}

void SessionPipeline::addPreview(QObject* item, ElementRef sink) {
    if (closed_) return;
    const std::string name = "velvane-preview-" + std::to_string(nextPreview_++);
    std::unique_ptr<PreviewBranch> branch = PreviewBranch::create(name, std::move(sink));
    if (!branch) {
        g_warning("The live preview needs videoconvertscale and videoflip (gstreamer1.0-plugins-base, -good)");
        return;
    }
    GstElement* bin = branch->bin();
    previews_.push_back(Preview{item, std::move(branch), {}});
    previews_.back().branch->setTurned(previewTurned_);
    applyPicture();
    if (const auto it = previewDisplays_.find(item); it != previewDisplays_.end()) showPreview(item, it->second);

    // Bring it up outside the pipeline first: a sink that cannot use the item fails here, quietly,
    // instead of failing the session.
    if (gst_element_set_state(bin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        g_warning("The live preview could not start on this video item");
        gst_element_set_state(bin, GST_STATE_NULL);
        previews_.pop_back();
        return;
    }
    previews_.back().teePad = previews_.back().branch->join(pipeline_.get(), videoTee_.get());
}

void SessionPipeline::removePreviews(QObject* item) {
    previewDisplays_.erase(item);
    for (auto it = previews_.begin(); it != previews_.end();) {
        if (it->item != item) {
            ++it;
            continue;
        }
        GstElement* bin = it->branch->bin();
        quiescePreview(*it);
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_bin_remove(asBin(pipeline_.get()), bin);
        if (it->teePad) gst_element_release_request_pad(videoTee_.get(), it->teePad.get());
        it = previews_.erase(it);
    }
}

void SessionPipeline::showPreview(QObject* item, PreviewDisplay display) {
    previewDisplays_[item] = display;
    for (const Preview& preview : previews_) {
        if (preview.item != item) continue;
        preview.branch->setBox({display.width, display.height});
        preview.branch->setShown(display.shown);
    }
}

void SessionPipeline::setPreviewTurned(bool turned) {
    previewTurned_ = turned;
    for (const Preview& preview : previews_) preview.branch->setTurned(turned);
}

void SessionPipeline::applyPicture() {
    PixelSize picture;
    if (builtVideo_) {
        const Dimensions size = builtVideo_->format->dimensions();
        picture = {size.width, size.height};
    }
    for (const Preview& preview : previews_) preview.branch->setPicture(picture);
}

OptionalError SessionPipeline::attachBranch(GstElement* bin, const std::vector<GstPad*>& entrances) {
    if (closed_) return Error{kCaptureErrorDomain, 0, "The camera is not running.", {}};
    GstElement* tees[] = {videoSource_ ? videoTee_.get() : nullptr, state_->audioTee()};
    std::vector<TeeBranch::Feed> feeds;
    for (std::size_t i = 0; i < entrances.size(); ++i) feeds.push_back({i < 2 ? tees[i] : nullptr, entrances[i]});
    Result<TeeBranch> branch = TeeBranch::attach(pipeline_.get(), bin, feeds);
    if (!branch) return branch.error();
    branches_[bin] = std::move(branch).value();
    return std::nullopt;
}

void SessionPipeline::detachBranch(GstElement* bin) { branches_.erase(bin); }

}  // namespace velvane::platform::gst
