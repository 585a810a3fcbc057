// A camera node for tests: publishes a PipeWire Video/Source that offers several raw formats, lets
// the consumer pick one (as PipeWire's own V4L2 and libcamera nodes do), and delivers moving
// pictures in it until it is told to stop or its frame budget is spent.
//
//   pipewire_camera --name NAME [--location front|back] [--formats LIST] [--frames N] [--memory fd|mapped]
//   pipewire_camera --microphone --name NAME
//
// LIST is a comma-separated list of FORMAT:WIDTHxHEIGHT@FPS with FORMAT YUY2, NV12 or I420, for
// example "YUY2:640x480@30,YUY2:640x480@15,NV12:1280x720@30". With --frames N the node delivers N
// pictures after each format negotiation and then goes silent without leaving the graph (a camera
// that hangs). Prints "ready <serial>" on stdout once the node is in the graph. SIGTERM/SIGINT end
// it, which removes the node (an unplugged camera).
//
// Pictures are in memory shared by a descriptor, one per buffer, as a V4L2 node's exported
// buffers are; with --memory mapped they are in the graph's own mapping instead (PipeWire's MemPtr),
// as nodes that lend pointers into their memory deliver them.
//
// With --stamp every picture carries the moment it was taken (the frame timer's tick, on the
// monotonic clock) in a header, as PipeWire's V4L2 and libcamera nodes send their driver's capture
// times; without it pictures come unstamped and a consumer stamps them when they arrive. The moment
// is the one the tick was due at, not when the tool got round to it: a sensor's clock does not run
// late when the machine is busy, though the picture may reach the graph late.
//
// With --misses FILE the tool keeps in FILE how many pictures it did not deliver, as
// "busy N starved M": ticks that went by while it was still busy with an earlier one (a sensor
// would have taken them), and ticks it found all its buffers held by the consumer.
//
// With --slower K the node delivers one picture every K ticks of the rate its caps say (a camera
// slower than its mode, as a sensor that needs longer exposures in the dark): 30 in the caps and
// --slower 2 give 15 pictures a second, each stamped (with --stamp) at its own tick.
//
// With --scene the pictures look like a camera's rather than a test pattern's: a textured scene
// panning slowly, with fresh sensor-like noise in every picture (what an encoder really works on).
//
//   pipewire_camera --raw FORMAT:WIDTHxHEIGHT@FPS --frames N [--scene]
//
// writes the same pictures to stdout instead, raw and back to back, one every 1/FPS s, for an
// encoder that reads a pipe (ffmpeg -f rawvideo).
//
// With --microphone it publishes an Audio/Source instead, as PipeWire's ALSA nodes do for a
// microphone: a 440 Hz tone, 48 kHz, two channels, 16-bit. Like a sound card it drives its own
// cycles, one each time --quantum frames (1024 unless told) have been taken, and a buffer holds a
// quantum whose last sample was taken just before it is handed over (none are made up ahead of
// time; after a late cycle the next ones come sooner until it has caught up; a consumer that comes
// later starts with the present).
//
//   pipewire_camera --clapperboard --name NAME [--formats LIST] [--quantum FRAMES]
//
// publishes both a camera (NAME) and a microphone (NAME + " Microphone") from one process and one
// clock, as a clapperboard in front of a phone: the pictures are black but for one white picture
// at every whole second, and the sound is silence but for a 20 ms 1 kHz beep that starts at every
// whole second, on the same time line (the camera's ticks and the microphone's samples both count
// from one moment). Where a recording shows the beep's onset against the white picture is how far
// its sound and its picture are out of step.

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Mode {
    spa_video_format format = SPA_VIDEO_FORMAT_YUY2;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
};

// Nanoseconds from one of the mode's pictures to the next (what the frame timer ticks at).
long frameIntervalNs(const Mode& mode) { return 1000000000L / static_cast<long>(mode.fps); }

struct Node {
    pw_main_loop* loop = nullptr;
    const std::uint64_t* epochNs = nullptr;  // --clapperboard: the moment both time lines count from
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    std::vector<Mode> modes;
    long frameBudget = -1;  // pictures left after the current negotiation; -1: unlimited
    long frameLimit = -1;
    Mode current;
    bool negotiated = false;
    bool announced = false;
    std::uint64_t sequence = 0;
    bool scene = false;
    bool mappedMemory = false;  // --memory mapped
    bool stamped = false;       // --stamp
    long slower = 1;            // --slower
    std::uint64_t tickNs = 0;   // when the picture under way was due
    std::uint64_t dueNs = 0;    // when the next tick is due
    std::string missesPath;     // --misses
    std::uint64_t busyMisses = 0;
    std::uint64_t starvedMisses = 0;
    std::unique_ptr<struct Scene> painter;  // made for the negotiated mode when --scene is given
};

constexpr std::uint32_t kSoundRate = 48000;
constexpr std::uint32_t kSoundChannels = 2;

// The beep: 20 ms at 1 kHz from every whole second on.
constexpr std::uint32_t kBeepFrames = kSoundRate / 50;
constexpr double kBeepHz = 1000;
constexpr double kToneHz = 440;

struct Microphone {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    bool announced = false;
    std::uint32_t quantum = 1024;
    const std::uint64_t* epochNs = nullptr;  // --clapperboard; else its samples count from its start
    std::uint64_t startNs = 0;
    std::uint64_t sent = 0;     // samples handed over (the next one's index on the time line)
    bool started = false;
    pw_loop* cycles = nullptr;  // the loop its timer runs on (and its process, which sets the timer)
};

bool parseModes(const char* text, std::vector<Mode>& modes) {
    std::string list(text);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        char format[8] = {};
        Mode mode;
        if (std::sscanf(item.c_str(), "%7[A-Z0-9]:%ux%u@%u", format, &mode.width, &mode.height, &mode.fps) != 4 ||
            mode.width == 0 || mode.height == 0 || mode.fps == 0 || mode.width % 2 != 0 || mode.height % 2 != 0) {
            return false;
        }
        if (std::strcmp(format, "YUY2") == 0) {
            mode.format = SPA_VIDEO_FORMAT_YUY2;
        } else if (std::strcmp(format, "NV12") == 0) {
            mode.format = SPA_VIDEO_FORMAT_NV12;
        } else if (std::strcmp(format, "I420") == 0) {
            mode.format = SPA_VIDEO_FORMAT_I420;
        } else {
            return false;
        }
        modes.push_back(mode);
        start = end + 1;
    }
    return !modes.empty();
}

const spa_pod* formatParam(spa_pod_builder& builder, const Mode& mode) {
    const spa_rectangle size = SPA_RECTANGLE(mode.width, mode.height);
    const spa_fraction rate = SPA_FRACTION(mode.fps, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(mode.format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

std::uint32_t stride(const Mode& mode) { return mode.format == SPA_VIDEO_FORMAT_YUY2 ? mode.width * 2 : mode.width; }
std::uint32_t frameSize(const Mode& mode) {
    return mode.format == SPA_VIDEO_FORMAT_YUY2 ? mode.width * mode.height * 2 : mode.width * mode.height * 3 / 2;
}

// A camera-like picture source for the planar formats: each plane is a window onto a wider
// texture that moves one step per picture (back and forth), plus noise that differs in every
// picture. The texture and the noise are made once, so that a picture costs a copy and an add.
struct Scene {
    struct Plane {
        std::size_t offset = 0;  // in the picture
        std::uint32_t width = 0, height = 0, step = 1;  // step: bytes the window moves per picture
        std::uint32_t span = 0;  // texture row length
        std::vector<std::uint8_t> texture;
    };
    std::vector<Plane> planes;
    std::vector<std::int8_t> noise;
    std::uint32_t travel = 0;  // pictures from one end of the pan to the other

    static constexpr std::uint32_t kNoiseSlack = 1 << 16;

    explicit Scene(const Mode& m) {
        travel = std::max<std::uint32_t>(m.width / 8, 2);
        const std::uint32_t luma = m.width * m.height;
        if (m.format == SPA_VIDEO_FORMAT_I420) {
            planes = {makePlane(0, m.width, m.height, 2, 0), makePlane(luma, m.width / 2, m.height / 2, 1, 1),
                      makePlane(luma + luma / 4, m.width / 2, m.height / 2, 1, 2)};
        } else {  // NV12: the chroma plane interleaves U and V, so it moves by whole pairs
            planes = {makePlane(0, m.width, m.height, 2, 0), makePlane(luma, m.width, m.height / 2, 2, 3)};
        }
        // Roughly Gaussian (a sum of uniforms), a few levels either way, like a small sensor's.
        std::uint32_t state = 0x9e3779b9u;
        noise.resize(luma + kNoiseSlack);
        for (auto& value : noise) {
            int sum = 0;
            for (int i = 0; i < 3; ++i) {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                sum += static_cast<int>(state % 7) - 3;
            }
            value = static_cast<std::int8_t>(sum);
        }
    }

    // kind: 0 luma, 1 U, 2 V, 3 U and V interleaved. Texture coordinates are turned back into
    // luma pixels so that every plane shows the same scene.
    Plane makePlane(std::size_t offset, std::uint32_t width, std::uint32_t height, std::uint32_t step, int kind) const {
        Plane plane{offset, width, height, step, width + step * travel, {}};
        plane.texture.resize(static_cast<std::size_t>(plane.span) * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < plane.span; ++x) {
                const std::uint32_t u = kind == 0 ? x : kind == 3 ? (x & ~1u) : 2 * x;
                const std::uint32_t v = kind == 0 ? y : 2 * y;
                // Large soft shapes, blocks and fine grain, as in a room full of things.
                const std::uint32_t block = hash(u / 24, v / 24);
                const std::uint32_t grain = hash(u, v);
                double value = 0;
                if (kind == 0) {
                    value = 120 + 50 * std::sin(u * 0.011) * std::cos(v * 0.017) + static_cast<double>(block % 61) - 30 +
                            static_cast<double>(grain % 13) - 6;
                } else {
                    const bool blue = kind == 1 || (kind == 3 && x % 2 == 0);
                    const double hue = blue ? std::sin(u * 0.004 + v * 0.003) : std::cos(u * 0.005 - v * 0.002);
                    value = 128 + 30 * hue + static_cast<double>(block % 21) - 10;
                }
                plane.texture[static_cast<std::size_t>(y) * plane.span + x] =
                    static_cast<std::uint8_t>(std::clamp(value, 16.0, 235.0));
            }
        }
        return plane;
    }

    static std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
        std::uint32_t h = x * 374761393u + y * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return h ^ (h >> 16);
    }

    void paint(std::uint64_t sequence, std::uint8_t* data) const {
        const std::uint64_t phase = sequence % (2 * travel);
        const std::uint32_t position = static_cast<std::uint32_t>(phase < travel ? phase : 2 * travel - phase);
        const std::size_t shift = static_cast<std::size_t>((sequence * 7919) % kNoiseSlack);
        for (std::size_t p = 0; p < planes.size(); ++p) {
            const Plane& plane = planes[p];
            const std::int8_t* grain = noise.data() + (shift + p * 4099) % kNoiseSlack;
            for (std::uint32_t y = 0; y < plane.height; ++y) {
                const std::uint8_t* from = plane.texture.data() + static_cast<std::size_t>(y) * plane.span + position * plane.step;
                const std::int8_t* add = grain + static_cast<std::size_t>(y) * plane.width;
                std::uint8_t* to = data + plane.offset + static_cast<std::size_t>(y) * plane.width;
                const int weaker = p == 0 ? 0 : 1;  // less noise in colour than in brightness
                for (std::uint32_t x = 0; x < plane.width; ++x) {
                    const int value = from[x] + (add[x] >> weaker);
                    to[x] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
                }
            }
        }
    }
};

// A grey picture with a bright bar that moves one step per picture.
void paintBar(const Mode& m, std::uint64_t sequence, std::uint8_t* data, std::uint32_t rowStride) {
    const std::uint32_t bar = static_cast<std::uint32_t>((sequence * 8) % m.width);
    for (std::uint32_t y = 0; y < m.height; ++y) {
        std::uint8_t* row = data + static_cast<std::size_t>(y) * rowStride;
        for (std::uint32_t x = 0; x < m.width; ++x) {
            const std::uint8_t luma = (x >= bar && x < bar + 16) ? 235 : 96;
            if (m.format == SPA_VIDEO_FORMAT_YUY2) {
                row[x * 2] = luma;
                row[x * 2 + 1] = 128;
            } else {
                row[x] = luma;
            }
        }
    }
    if (m.format != SPA_VIDEO_FORMAT_YUY2) {
        std::uint8_t* chroma = data + static_cast<std::size_t>(m.height) * rowStride;
        std::memset(chroma, 128, static_cast<std::size_t>(m.height / 2) * rowStride);
    }
}

// Black, or white for the picture taken at a whole second of the clapperboard's time line.
void paintFlash(const Node& node, std::uint8_t* data, std::uint32_t rowStride) {
    const Mode& m = node.current;
    const auto interval = static_cast<std::uint64_t>(frameIntervalNs(m));
    const std::uint64_t index = (node.tickNs - *node.epochNs + interval / 2) / interval;
    const std::uint8_t luma = index % m.fps == 0 ? 235 : 16;
    if (m.format == SPA_VIDEO_FORMAT_YUY2) {
        for (std::uint32_t y = 0; y < m.height; ++y) {
            std::uint8_t* row = data + static_cast<std::size_t>(y) * rowStride;
            for (std::uint32_t x = 0; x < m.width; ++x) row[2 * x] = luma, row[2 * x + 1] = 128;
        }
        return;
    }
    std::memset(data, luma, static_cast<std::size_t>(m.width) * m.height);
    std::memset(data + static_cast<std::size_t>(m.width) * m.height, 128, static_cast<std::size_t>(m.width) * m.height / 2);
}

void paint(const Node& node, std::uint8_t* data, std::uint32_t rowStride) {
    if (node.epochNs != nullptr) {
        paintFlash(node, data, rowStride);
    } else if (node.painter) {
        node.painter->paint(node.sequence, data);
    } else {
        paintBar(node.current, node.sequence, data, rowStride);
    }
}

// Replaced whole (written aside, then renamed), so that a reader never sees half of it.
void writeMisses(const Node& node) {
    if (node.missesPath.empty()) return;
    const std::string aside = node.missesPath + ".new";
    FILE* file = std::fopen(aside.c_str(), "w");
    if (file == nullptr) return;
    std::fprintf(file, "busy %llu starved %llu\n", static_cast<unsigned long long>(node.busyMisses),
                 static_cast<unsigned long long>(node.starvedMisses));
    if (std::fclose(file) == 0) std::rename(aside.c_str(), node.missesPath.c_str());
}

void onProcess(void* data) {
    auto* node = static_cast<Node*>(data);
    if (!node->negotiated || node->frameBudget == 0) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(node->stream);
    if (buffer == nullptr) {
        ++node->starvedMisses;
        writeMisses(*node);
        return;
    }
    spa_buffer* spa = buffer->buffer;
    spa_data& plane = spa->datas[0];
    if (plane.data == nullptr) {
        pw_stream_queue_buffer(node->stream, buffer);
        return;
    }
    const std::uint32_t rowStride = stride(node->current);
    const std::uint32_t size = frameSize(node->current);
    if (plane.maxsize >= size) paint(*node, static_cast<std::uint8_t*>(plane.data), rowStride);
    plane.chunk->offset = 0;
    plane.chunk->stride = static_cast<std::int32_t>(rowStride);
    plane.chunk->size = plane.maxsize >= size ? size : 0;
    if (node->stamped) {
        // The moment the picture was taken (the timer's tick), not when it is handed over.
        auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)));
        if (header != nullptr) {
            *header = spa_meta_header{};
            header->pts = static_cast<std::int64_t>(node->tickNs);
            header->seq = node->sequence;
        }
    }
    ++node->sequence;
    if (node->frameBudget > 0) --node->frameBudget;
    pw_stream_queue_buffer(node->stream, buffer);
}

std::uint64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// How often the node's timer ticks: once a frame of its caps' rate, or every --slower frames.
long tickIntervalNs(const Node& node) { return frameIntervalNs(node.current) * node.slower; }

void onTimer(void* data, std::uint64_t expirations) {
    auto* node = static_cast<Node*>(data);
    const auto interval = static_cast<std::uint64_t>(tickIntervalNs(*node));
    // Ticks missed while the loop was busy are gone: the picture is the latest tick's.
    const std::uint64_t missed = expirations > 0 ? expirations - 1 : 0;
    node->tickNs = node->dueNs + missed * interval;
    node->dueNs = node->tickNs + interval;
    if (!node->negotiated || node->frameBudget == 0) return;
    if (missed > 0) {
        node->busyMisses += missed;
        writeMisses(*node);
    }
    pw_stream_trigger_process(node->stream);
}

// Ends the tool on a stream error; announces the node once it is in the graph.
template <class Owner>
void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* owner = static_cast<Owner*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "pipewire_camera: stream error: %s\n", error ? error : "?");
        pw_main_loop_quit(owner->loop);
        return;
    }
    if (!owner->announced && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        owner->announced = true;
        std::printf("ready %u\n", pw_stream_get_node_id(owner->stream));
        std::fflush(stdout);
    }
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* node = static_cast<Node*>(data);
    if (id != SPA_PARAM_Format) return;
    if (param == nullptr) {
        node->negotiated = false;
        return;
    }
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    node->current = Mode{info.format, info.size.width, info.size.height,
                         info.framerate.denom != 0 ? info.framerate.num / info.framerate.denom : 30};
    if (node->current.fps == 0) node->current.fps = 30;
    node->negotiated = true;
    node->frameBudget = node->frameLimit;
    node->painter.reset();
    if (node->scene && node->current.format != SPA_VIDEO_FORMAT_YUY2) node->painter = std::make_unique<Scene>(node->current);
    std::fprintf(stderr, "pipewire_camera: negotiated %ux%u@%u\n", node->current.width, node->current.height,
                 node->current.fps);

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const std::int32_t size = static_cast<std::int32_t>(frameSize(node->current));
    const std::int32_t rowStride = static_cast<std::int32_t>(stride(node->current));
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(size), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(rowStride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(node->mappedMemory ? (1 << SPA_DATA_MemPtr) : (1 << SPA_DATA_MemFd))));
    std::vector<const spa_pod*> params{buffers};
    if (node->stamped) {
        params.push_back(static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header)))));
    }
    pw_stream_update_params(node->stream, params.data(), static_cast<std::uint32_t>(params.size()));

    const long tick = tickIntervalNs(*node);
    timespec interval{static_cast<time_t>(tick / 1000000000L), tick % 1000000000L};
    if (node->epochNs != nullptr) {
        // Ticks on the clapperboard's grid: a whole number of frame intervals after its moment.
        const auto step = static_cast<std::uint64_t>(frameIntervalNs(node->current));
        const std::uint64_t now = monotonicNs();
        node->dueNs = *node->epochNs + (now > *node->epochNs ? (now - *node->epochNs) / step + 1 : 0) * step;
        timespec at{static_cast<time_t>(node->dueNs / 1000000000ULL), static_cast<long>(node->dueNs % 1000000000ULL)};
        pw_loop_update_timer(pw_main_loop_get_loop(node->loop), node->timer, &at, &interval, true);
        return;
    }
    timespec first{0, 1};
    node->dueNs = monotonicNs();
    pw_loop_update_timer(pw_main_loop_get_loop(node->loop), node->timer, &first, &interval, false);
}

// Unless --memory mapped: each buffer's picture in a memfd of its own, made here and shared by its
// descriptor, as a V4L2 node shares the buffers its driver exports.
void onAddBuffer(void* data, pw_buffer* buffer) {
    const auto* node = static_cast<Node*>(data);
    if (node->mappedMemory) return;
    for (std::uint32_t i = 0; i < buffer->buffer->n_datas; ++i) {
        spa_data& plane = buffer->buffer->datas[i];
        const std::uint32_t size = static_cast<std::uint32_t>(frameSize(node->current));
        const int fd = memfd_create("pipewire-camera-picture", MFD_CLOEXEC);
        if (fd < 0) continue;
        void* mapped = ftruncate(fd, size) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (mapped == MAP_FAILED) {
            close(fd);
            continue;
        }
        plane.type = SPA_DATA_MemFd;
        plane.flags = SPA_DATA_FLAG_READWRITE;
        plane.fd = fd;
        plane.mapoffset = 0;
        plane.maxsize = size;
        plane.data = mapped;
    }
}

void onRemoveBuffer(void* data, pw_buffer* buffer) {
    if (static_cast<Node*>(data)->mappedMemory) return;
    for (std::uint32_t i = 0; i < buffer->buffer->n_datas; ++i) {
        spa_data& plane = buffer->buffer->datas[i];
        if (plane.type != SPA_DATA_MemFd || plane.data == nullptr) continue;
        munmap(plane.data, plane.maxsize);
        close(static_cast<int>(plane.fd));
        plane.data = nullptr;
        plane.fd = -1;
    }
}

const pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged<Node>;
    events.param_changed = onParamChanged;
    events.add_buffer = onAddBuffer;
    events.remove_buffer = onRemoveBuffer;
    events.process = onProcess;
    return events;
}();

template <class Owner>
void onSignal(void* data, int) {
    pw_main_loop_quit(static_cast<Owner*>(data)->loop);
}

// The sample at `index` on the microphone's time line.
std::int16_t soundSample(const Microphone& mic, std::uint64_t index) {
    if (mic.epochNs != nullptr) {
        const std::uint64_t inSecond = index % kSoundRate;
        if (inSecond >= kBeepFrames) return 0;
        return static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * kBeepHz * static_cast<double>(inSecond) / kSoundRate));
    }
    return static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * kToneHz * static_cast<double>(index % kSoundRate) / kSoundRate));
}

// Samples taken from the start of the time line up to `now`.
std::uint64_t samplesBy(const Microphone& mic, std::uint64_t now) {
    return now <= mic.startNs ? 0 : (now - mic.startNs) * kSoundRate / 1000000000ULL;
}

void onSoundProcess(void* data) {
    auto* mic = static_cast<Microphone*>(data);
    constexpr std::uint32_t frameBytes = kSoundChannels * sizeof(std::int16_t);
    const std::uint64_t taken = samplesBy(*mic, monotonicNs());
    pw_buffer* buffer = pw_stream_dequeue_buffer(mic->stream);
    if (buffer == nullptr) {
        // Nobody takes the sound (no consumer yet, or all buffers held): like a sound card's
        // overrun, what was taken meanwhile is gone, and the next buffer starts with the present.
        if (mic->started) mic->sent = taken;
        return;
    }
    spa_data& plane = buffer->buffer->datas[0];
    if (plane.data == nullptr) {
        pw_stream_queue_buffer(mic->stream, buffer);
        return;
    }
    if (!mic->started || taken > mic->sent + 4ULL * mic->quantum) {
        // The first buffer holds the last quantum's samples; nothing from before the stream ran
        // (nor, after cycles that did not come for a while, from before they stopped).
        mic->started = true;
        mic->sent = taken > mic->quantum ? taken - mic->quantum : 0;
    }
    // One quantum a cycle, as the graph passes it on: what exists beyond it waits for the next cycle,
    // which then comes at once (see scheduleSoundCycle). No sample is lost or made twice.
    const std::uint64_t frames = std::min<std::uint64_t>({taken - std::min(taken, mic->sent), mic->quantum,
                                                          plane.maxsize / frameBytes});
    auto* samples = static_cast<std::int16_t*>(plane.data);
    for (std::uint64_t i = 0; i < frames; ++i) {
        const std::int16_t value = soundSample(*mic, mic->sent + i);
        for (std::uint32_t c = 0; c < kSoundChannels; ++c) samples[i * kSoundChannels + c] = value;
    }
    mic->sent += frames;
    plane.chunk->offset = 0;
    plane.chunk->stride = static_cast<std::int32_t>(frameBytes);
    plane.chunk->size = static_cast<std::uint32_t>(frames * frameBytes);
    pw_stream_queue_buffer(mic->stream, buffer);
}

// A sound card's interrupt: the next cycle is due once the next quantum's last sample has been
// taken. A cycle that came late (a busy machine) leaves more than a quantum taken; the cycles that
// follow come sooner, each with one quantum, until the microphone has caught up, as PipeWire's
// ALSA nodes do. On a fixed grid of cycles, what one late cycle left over (a buffer holds a
// quantum) was never caught up: every later buffer reached its consumer a quantum after its last
// sample had been taken, in some runs and not others.
void scheduleSoundCycle(Microphone& mic) {
    const std::uint64_t period = static_cast<std::uint64_t>(mic.quantum) * 1000000000ULL / kSoundRate;
    const std::uint64_t now = monotonicNs();
    std::uint64_t due = mic.startNs + ((mic.sent + mic.quantum) * 1000000000ULL + kSoundRate - 1) / kSoundRate;
    // Not yet under way (or nobody takes the sound): the next whole quantum of the time line.
    if (!mic.started) due = mic.startNs + ((now - std::min(now, mic.startNs)) / period + 1) * period;
    // Catching up, a cycle at most every eighth of a quantum, so that the graph keeps pace.
    due = std::max(due, now + period / 8);
    timespec at{static_cast<time_t>(due / 1000000000ULL), static_cast<long>(due % 1000000000ULL)};
    timespec once{0, 0};
    pw_loop_update_timer(mic.cycles, mic.timer, &at, &once, true);
}

void onSoundTimer(void* data, std::uint64_t) {
    auto* mic = static_cast<Microphone*>(data);
    // The stream drives the graph and processes on this loop: its process has run when this returns.
    pw_stream_trigger_process(mic->stream);
    scheduleSoundCycle(*mic);
}

// A consumer that leaves pauses the stream, one that comes starts it again. The buffer handed over
// last may still be waiting in the graph then: the next consumer would get it first, and every
// buffer after it a cycle late (a quantum after its last sample was taken), for as long as it
// listened. A sound card that is stopped and started begins with the present: nothing from before
// reaches the next consumer.
void onSoundStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error) {
    auto* mic = static_cast<Microphone*>(data);
    onStateChanged<Microphone>(data, old, state, error);
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
        pw_stream_flush(mic->stream, false);
        mic->started = false;
    }
}

const pw_stream_events kSoundEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onSoundStateChanged;
    events.process = onSoundProcess;
    return events;
}();

// Publishes the microphone on `loop`; its cycles begin at once, on the time line's grid.
bool connectMicrophone(Microphone& mic, pw_loop* loop, const char* name) {
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Audio/Source", PW_KEY_MEDIA_TYPE, "Audio",
                                             PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_DESCRIPTION, name,
                                             PW_KEY_NODE_NAME, name, nullptr);
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", mic.quantum, kSoundRate);
    mic.stream = pw_stream_new_simple(loop, name, props, &kSoundEvents, &mic);

    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = kSoundRate;
    info.channels = kSoundChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(mic.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        std::fprintf(stderr, "pipewire_camera: cannot connect to PipeWire\n");
        return false;
    }
    mic.startNs = mic.epochNs != nullptr ? *mic.epochNs : monotonicNs();
    mic.cycles = loop;
    mic.timer = pw_loop_add_timer(loop, onSoundTimer, &mic);
    scheduleSoundCycle(mic);
    return true;
}

int runMicrophone(const char* name, std::uint32_t quantum) {
    Microphone mic;
    mic.quantum = quantum;
    mic.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(mic.loop);
    pw_loop_add_signal(loop, SIGINT, onSignal<Microphone>, &mic);
    pw_loop_add_signal(loop, SIGTERM, onSignal<Microphone>, &mic);
    if (!connectMicrophone(mic, loop, name)) return 1;
    pw_main_loop_run(mic.loop);
    pw_stream_destroy(mic.stream);
    pw_main_loop_destroy(mic.loop);
    return 0;
}

// Writes `frames` scene pictures to stdout at the mode's rate, on an absolute schedule.
int runRaw(const Mode& mode, long frames) {
    const Scene scene(mode);
    std::vector<std::uint8_t> picture(frameSize(mode));
    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the loop through write()
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long interval = frameIntervalNs(mode);
    for (long sequence = 0; sequence < frames; ++sequence) {
        scene.paint(static_cast<std::uint64_t>(sequence), picture.data());
        for (std::size_t done = 0; done < picture.size();) {
            const ssize_t written = ::write(STDOUT_FILENO, picture.data() + done, picture.size() - done);
            if (written <= 0) return 1;
            done += static_cast<std::size_t>(written);
        }
        next.tv_nsec += interval;
        if (next.tv_nsec >= 1000000000L) next.tv_nsec -= 1000000000L, ++next.tv_sec;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: pipewire_camera --name NAME [--location front|back] [--formats LIST] [--frames N] [--scene]\n"
                 "                       [--memory fd|mapped] [--stamp] [--slower K] [--misses FILE]\n"
                 "       pipewire_camera --raw I420:WIDTHxHEIGHT@FPS --frames N\n"
                 "       pipewire_camera --microphone --name NAME [--quantum FRAMES]\n"
                 "       pipewire_camera --clapperboard --name NAME [--formats LIST] [--quantum FRAMES]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    pw_init(&argc, &argv);
    Node node;
    const char* name = nullptr;
    const char* location = nullptr;
    const char* formats = "YUY2:640x480@30";
    const char* raw = nullptr;
    bool microphone = false;
    bool clapperboard = false;
    long quantum = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--microphone") {
            microphone = true;
            continue;
        }
        if (arg == "--clapperboard") {
            clapperboard = true;
            continue;
        }
        if (arg == "--scene") {
            node.scene = true;
            continue;
        }
        if (arg == "--stamp") {
            node.stamped = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--name") {
            name = value;
        } else if (arg == "--location") {
            location = value;
        } else if (arg == "--formats") {
            formats = value;
        } else if (arg == "--raw") {
            raw = value;
        } else if (arg == "--misses") {
            node.missesPath = value;
        } else if (arg == "--quantum") {
            quantum = std::strtol(value, nullptr, 10);
            if (quantum < 32 || quantum > 8192) return usage();
        } else if (arg == "--slower") {
            node.slower = std::strtol(value, nullptr, 10);
            if (node.slower < 1 || node.slower > 30) return usage();
        } else if (arg == "--frames") {
            node.frameLimit = std::strtol(value, nullptr, 10);
        } else if (arg == "--memory" && (std::strcmp(value, "fd") == 0 || std::strcmp(value, "mapped") == 0)) {
            node.mappedMemory = std::strcmp(value, "mapped") == 0;
        } else {
            return usage();
        }
    }
    if (raw != nullptr) {
        std::vector<Mode> mode;
        if (!parseModes(raw, mode) || mode.size() != 1 || mode[0].format == SPA_VIDEO_FORMAT_YUY2 || node.frameLimit < 0) {
            return usage();
        }
        return runRaw(mode[0], node.frameLimit);
    }
    if (name == nullptr) return usage();
    if (microphone) {
        const int status = runMicrophone(name, static_cast<std::uint32_t>(quantum));
        pw_deinit();
        return status;
    }
    if (!parseModes(formats, node.modes)) return usage();
    writeMisses(node);

    node.loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(node.loop);
    pw_loop_add_signal(loop, SIGINT, onSignal<Node>, &node);
    pw_loop_add_signal(loop, SIGTERM, onSignal<Node>, &node);
    node.timer = pw_loop_add_timer(loop, onTimer, &node);

    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                             PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
                                             PW_KEY_NODE_DESCRIPTION, name, PW_KEY_NODE_NAME, name, nullptr);
    if (location != nullptr) pw_properties_set(props, "api.libcamera.location", location);
    node.stream = pw_stream_new_simple(loop, name, props, &kEvents, &node);
    // The clapperboard's microphone, on the same loop and time line as its camera.
    const std::uint64_t epoch = monotonicNs();
    Microphone mic;
    const std::string micName = std::string(name) + " Microphone";
    if (clapperboard) {
        node.epochNs = &epoch;
        mic.epochNs = &epoch;
        mic.loop = node.loop;
        mic.quantum = static_cast<std::uint32_t>(quantum);
        if (!connectMicrophone(mic, loop, micName.c_str())) return 1;
        // For reading a recording's own stamps against the time line (both on CLOCK_MONOTONIC).
        std::fprintf(stderr, "pipewire_camera: clapperboard time line from %llu ns\n", static_cast<unsigned long long>(epoch));
    }

    std::vector<std::uint8_t> storage(4096);
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage.data(), static_cast<std::uint32_t>(storage.size()));
    std::vector<const spa_pod*> params;
    for (const Mode& mode : node.modes) params.push_back(formatParam(builder, mode));

    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    (node.mappedMemory ? 0 : PW_STREAM_FLAG_ALLOC_BUFFERS));
    if (pw_stream_connect(node.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params.data(),
                          static_cast<std::uint32_t>(params.size())) < 0) {
        std::fprintf(stderr, "pipewire_camera: cannot connect to PipeWire\n");
        return 1;
    }
    pw_main_loop_run(node.loop);
    if (mic.stream != nullptr) pw_stream_destroy(mic.stream);
    pw_stream_destroy(node.stream);
    pw_main_loop_destroy(node.loop);
    pw_deinit();
    return 0;
}
