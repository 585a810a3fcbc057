// What the setup screen's live preview costs, and how quickly the main screens come, measured in one
// run on the real window (a display is needed: run it under xvfb-run) with the virtual camera at
// 1920 × 1080 and 30 fps:
//
//   reference       `velvane record` at the same mode (no window): CPU seconds per second
//   anchor          a bare GStreamer pipeline showing the same camera picture at the preview's size
//                   on the same display (camera -> scale -> turn -> glimagesink), run after the
//                   window at the size its preview's pictures had there: CPU seconds per second;
//                   the idle preview is also given as a ratio of it
//   idle preview    the window on the setup screen, preview live: CPU seconds per second, as a ratio
//                   of the reference, and the preview frames shown per second
//   recording       the window behind the black recording screen: likewise
//   launch          process start -> first preview frame on screen
//   Record          tap on Record -> first frame of the recording screen on screen
//   Stop            tap on Stop -> first live preview frame on screen again
//
// The window runs in a child process of its own (the application's own wiring, driven by taps on
// its controls) and reports when each frame of interest reached the screen: a frame "is on screen"
// at the swap of the first frame whose scene was synchronised after the change (or, for the
// preview, after its sink received a picture). The reference runs in a second child.
//
//   bench_preview [--seconds N] [--cycles N]

#include <gst/gst.h>
#include <gst/video/video.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gst/capture/gst_capture_session.h"
#include "platform/gst/capture/virtual_camera.h"
#include "platform/gst/gst_platform.h"
#include "platform/gst/gst_ref.h"
#include "state/recorder_state.h"
#include "state/session_handle.h"
#include "ui/app/velvane_app.h"

namespace {

using namespace velvane;
using Clock = std::chrono::steady_clock;

struct Options {
    int seconds = 10;
    int cycles = 3;
};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ---------------------------------------------------------------------------------------------
// The window's side (child process)

// Shared with GStreamer's streaming threads and the render thread.
struct FrameWatch {
    // 0: nothing awaited; 1: the awaited change happened, the next synchronised scene shows it;
    // 2: synchronised, the next swap puts it on screen.
    std::atomic<int> stage{0};
    // Preview pictures that count: those arriving at a sink after this time (0: none awaited).
    std::atomic<std::int64_t> pictureAfterNs{0};
    std::atomic<std::int64_t> pictures{0};  // pictures received by the preview's sinks
    std::atomic<std::int64_t> swaps{0};     // frames put on screen
    // The size of the preview's pictures as last negotiated (as shown, after any turn).
    std::atomic<int> pictureWidth{0};
    std::atomic<int> pictureHeight{0};
    std::function<void(std::int64_t)> onScreen;  // set on the main thread before arming
};

GstPadProbeReturn onPicture(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto& watch = **static_cast<std::shared_ptr<FrameWatch>*>(data);
    watch.pictures.fetch_add(1);
    if (const auto caps = platform::gst::CapsRef::adopt(gst_pad_get_current_caps(pad))) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, caps.get())) {
            watch.pictureWidth.store(GST_VIDEO_INFO_WIDTH(&info));
            watch.pictureHeight.store(GST_VIDEO_INFO_HEIGHT(&info));
        }
    }
    const std::int64_t after = watch.pictureAfterNs.load();
    if (after != 0 && nowNs() > after) {
        watch.pictureAfterNs.store(0);
        int idle = 0;
        watch.stage.compare_exchange_strong(idle, 1);
    }
    return GST_PAD_PROBE_OK;
}

void releaseWatch(gpointer data) { delete static_cast<std::shared_ptr<FrameWatch>*>(data); }

// Every sink added to the session's pipeline later (each preview item brings its own) is watched.
void watchPreviewSinks(GstElement* pipeline, const std::shared_ptr<FrameWatch>& watch, std::string* chain) {
    struct Context {
        std::shared_ptr<FrameWatch> watch;
        std::string* chain;
    };
    g_signal_connect_data(
        pipeline, "deep-element-added",
        G_CALLBACK(+[](GstBin*, GstBin* parent, GstElement* element, gpointer data) {
            auto* context = static_cast<Context*>(data);
            GstElementFactory* made = gst_element_get_factory(element);
            if (made == nullptr) return;  // a bin of our own
            const char* factory = GST_OBJECT_NAME(made);
            if (std::strncmp(GST_OBJECT_NAME(parent), "velvane-preview-", 16) == 0 && context->chain->find(factory) == std::string::npos) {
                // Children are announced last first.
                *context->chain = std::string(factory) + (context->chain->empty() ? "" : " -> ") + *context->chain;
            }
            if (std::strcmp(factory, "appsink") != 0) return;
            const auto pad = platform::gst::PadRef::adopt(gst_element_get_static_pad(element, "sink"));
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onPicture,
                              new std::shared_ptr<FrameWatch>(context->watch), releaseWatch);
        }),
        new Context{watch, chain}, [](gpointer data, GClosure*) { delete static_cast<Context*>(data); },
        GConnectFlags{});
}

QQuickItem* findItem(QObject* root, const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

// Drives the window through its steps, one after the other, each bounded.
class Driver : public QObject {
public:
    Driver(QQuickWindow* window, state::RecorderState& recorder, Options options, std::shared_ptr<FrameWatch> watch)
        : QObject(window), window_(window), recorder_(recorder), options_(options), watch_(std::move(watch)) {
        // The render thread marks the scene that carries an awaited change, then its swap.
        connect(window, &QQuickWindow::afterSynchronizing, window, [w = watch_] {
            int armed = 1;
            w->stage.compare_exchange_strong(armed, 2);
        }, Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, window, [w = watch_, self = this] {
            if (w->swaps.fetch_add(1) == 0) {
                const std::int64_t at = nowNs();
                QMetaObject::invokeMethod(self, [self, at] { self->report("window " + std::to_string(at)); },
                                          Qt::QueuedConnection);
            }
            int synced = 2;
            if (w->stage.compare_exchange_strong(synced, 0)) {
                const std::int64_t at = nowNs();
                QMetaObject::invokeMethod(self, [self, at] { self->shown(at); }, Qt::QueuedConnection);
            }
        }, Qt::DirectConnection);
    }

    void start() {
        // Where the launch's time goes: the session running (the recorder's preview is ready).
        connect(&recorder_, &state::RecorderState::previewReadyChanged, this, [this] {
            if (recorder_.previewReady() && !sessionReported_) {
                sessionReported_ = true;
                report("session " + std::to_string(nowNs()));
            }
        });
        // The first preview picture: whichever arrives first.
        awaitScreen("first-frame", [this] { watch_->pictureAfterNs.store(1); }, [this](std::int64_t) { settle(); });
    }

private:
    void report(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void fail(const std::string& why) {
        report("failed " + why);
        QCoreApplication::exit(1);
    }

    // Arms the watch with `arm`, and calls `then` with the time the awaited frame reached the screen.
    void awaitScreen(const std::string& event, const std::function<void()>& arm,
                     std::function<void(std::int64_t)> then, std::int64_t since = 0) {
        event_ = event;
        since_ = since;
        then_ = std::move(then);
        timeout_.reset(new QTimer);
        timeout_->setSingleShot(true);
        connect(timeout_.get(), &QTimer::timeout, this, [this] { fail("no frame on screen for " + event_ + " within 20 s"); });
        timeout_->start(20000);
        arm();
    }

    void shown(std::int64_t at) {
        if (!then_) return;
        timeout_.reset();
        report(event_ + " " + std::to_string(at) + " " + std::to_string(since_));
        std::exchange(then_, nullptr)(at);
    }

    // Waits until `ready` holds (checked every 20 ms, at most `limitMs`), then runs `next`.
    void when(const std::function<bool()>& ready, int limitMs, const std::string& what, const std::function<void()>& next) {
        auto* timer = new QTimer(this);
        const std::int64_t deadline = nowNs() + std::int64_t{limitMs} * 1000000;
        connect(timer, &QTimer::timeout, this, [=, this] {
            if (ready()) {
                timer->deleteLater();
                next();
            } else if (nowNs() > deadline) {
                timer->deleteLater();
                fail(what);
            }
        });
        timer->start(20);
    }

    void after(int ms, const std::function<void()>& next) { QTimer::singleShot(ms, this, next); }

    bool captureVisible() const {
        QObject* main = window_->findChild<QObject*>(QStringLiteral("mainScreen"));
        return main != nullptr && main->property("captureVisible").toBool();
    }

    // A touch as the window gets it from the system: press and release with the clock's time.
    void send(QEvent::Type type, QPointF at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, window_->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(static_cast<quint64>(nowNs() / 1000000));
        QCoreApplication::sendEvent(window_, &event);
    }

    void tap(QQuickItem* item, double heightFraction = 0.5) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() * heightFraction));
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonRelease, at);
    }

    void doubleTap(QQuickItem* item) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 3));
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonRelease, at);
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonDblClick, at);
        send(QEvent::MouseButtonRelease, at);
    }

    // Measures this process's CPU over `seconds` while nothing changes, then runs `next`.
    void measure(const std::string& name, int seconds, const std::function<void()>& next) {
        const double cpu0 = cpuSeconds();
        const std::int64_t wall0 = nowNs();
        const std::int64_t pictures0 = watch_->pictures.load();
        const std::int64_t swaps0 = watch_->swaps.load();
        after(seconds * 1000, [=, this] {
            const double wall = static_cast<double>(nowNs() - wall0) / 1e9;
            std::ostringstream line;
            line << name << " " << (cpuSeconds() - cpu0) << " " << wall << " " << (watch_->pictures.load() - pictures0)
                 << " " << (watch_->swaps.load() - swaps0);
            report(line.str());
            next();
        });
    }

    void settle() {
        after(2000, [this] { measure("idle", options_.seconds, [this] { cycle(0); }); });
    }

    void cycle(int n) {
        if (n == options_.cycles) {
            report("done");
            QCoreApplication::quit();
            return;
        }
        QQuickItem* record = findItem(window_, "recordButton");
        if (record == nullptr) return fail("no Record button");
        when([record] { return record->isEnabled(); }, 10000, "Record stayed disabled", [=, this] {
            const std::int64_t tapped = nowNs();
            tap(record);
            awaitScreen("record", [this] { watchChange([this] { return captureVisible(); }); },
                        [=, this](std::int64_t) { recording(n); }, tapped);
        });
    }

    // Arms the watch once `changed` holds (checked after every event the main thread handles, at
    // least every 5 ms).
    void watchChange(const std::function<bool()>& changed) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [=, this] {
            if (!changed()) return;
            timer->deleteLater();
            int idle = 0;
            watch_->stage.compare_exchange_strong(idle, 1);
        });
        timer->start(5);
    }

    void recording(int n) {
        when([this] { return recorder_.phase() == state::RecorderState::Phase::Recording; }, 10000, "the recording did not start",
             [=, this] {
                 const auto stop = [=, this] {
                     QQuickItem* surface = findItem(window_, "recordingSurface");
                     if (surface == nullptr) return fail("no recording surface");
                     doubleTap(surface);
                     when([this] { return findItem(window_, "stopButton") != nullptr; }, 5000, "Stop did not show", [=, this] {
                         // Let the button settle after appearing, as a person would.
                         after(300, [=, this] {
                             QQuickItem* button = findItem(window_, "stopButton");
                             const std::int64_t tapped = nowNs();
                             tap(button);
                             awaitScreen("stop",
                                         [this] {
                                             // A picture that comes after the setup screen is back.
                                             when([this] { return !captureVisible(); }, 20000, "the setup screen did not return",
                                                  [this] { watch_->pictureAfterNs.store(nowNs()); });
                                         },
                                         [=, this](std::int64_t) { after(1000, [=, this] { cycle(n + 1); }); }, tapped);
                         });
                     });
                 };
                 if (n == 0) {
                     measure("recording", options_.seconds, stop);
                 } else {
                     after(1500, stop);
                 }
             });
    }

    QQuickWindow* window_;
    state::RecorderState& recorder_;
    Options options_;
    std::shared_ptr<FrameWatch> watch_;
    std::string event_;
    std::int64_t since_ = 0;
    std::function<void(std::int64_t)> then_;
    std::unique_ptr<QTimer> timeout_;
    bool sessionReported_ = false;
};

int runWindow(const char* program, Options options) {
    auto watch = std::make_shared<FrameWatch>();
    auto chain = std::make_shared<std::string>();
    char* argv[] = {const_cast<char*>(program), nullptr};
    const int status = ui::runApplication(1, argv, [&](QQmlApplicationEngine& engine, state::RecorderState& recorder) {
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        const auto* handle = qobject_cast<state::SessionHandle*>(recorder.property("session").value<QObject*>());
        const auto session = std::dynamic_pointer_cast<platform::gst::GstCaptureSession>(handle->sessionRef());
        if (window == nullptr || !session) {
            std::printf("failed the window or its GStreamer session is missing\n");
            QCoreApplication::exit(1);
            return;
        }
        watchPreviewSinks(session->pipeline(), watch, chain.get());
        auto* driver = new Driver(window, recorder, options, watch);
        QTimer::singleShot(0, driver, [driver] { driver->start(); });
    });
    std::printf("chain %s\n", chain->c_str());
    std::printf("size %d %d\n", watch->pictureWidth.load(), watch->pictureHeight.load());
    return status;
}

// The leanest pipeline that shows what the idle preview shows: the virtual camera at the same mode,
// its picture made as small as the preview's (`width` × `height` once turned) and turned, drawn by
// GStreamer's own OpenGL sink in a window of that size. Prints "anchor <cpu s> <wall s>".
int runAnchor(Options options, int width, int height) {
    platform::gst::initializeGStreamer();
    const std::string description = std::string(platform::gst::kVirtualCameraElement) +
                                    " ! video/x-raw,width=1920,height=1080,framerate=30/1"
                                    " ! queue leaky=downstream max-size-buffers=1 ! videoconvertscale"
                                    " ! video/x-raw,width=" + std::to_string(height) + ",height=" + std::to_string(width) +
                                    ",pixel-aspect-ratio=1/1 ! videoflip video-direction=90r ! glimagesink sync=false";
    GError* error = nullptr;
    const auto pipeline = platform::gst::ElementRef::sink(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr || !pipeline) {
        std::printf("failed %s\n", error != nullptr ? error->message : "no pipeline");
        if (error != nullptr) g_error_free(error);
        return 1;
    }
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::printf("failed to play\n");
        return 1;
    }
    const platform::gst::BusRef bus = platform::gst::BusRef::adopt(gst_element_get_bus(pipeline.get()));
    // The same settling time as the window gets before its idle measurement.
    auto failedWithin = [&](GstClockTime wait) {
        const platform::gst::MessageRef message = platform::gst::MessageRef::adopt(
            gst_bus_timed_pop_filtered(bus.get(), wait, GST_MESSAGE_ERROR));
        return static_cast<bool>(message);
    };
    if (failedWithin(2 * GST_SECOND)) {
        std::printf("failed the anchor pipeline\n");
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return 1;
    }
    const double cpu0 = cpuSeconds();
    const std::int64_t wall0 = nowNs();
    const bool failed = failedWithin(static_cast<GstClockTime>(options.seconds) * GST_SECOND);
    const double cpu = cpuSeconds() - cpu0;
    const double wall = static_cast<double>(nowNs() - wall0) / 1e9;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (failed) {
        std::printf("failed the anchor pipeline\n");
        return 1;
    }
    std::printf("anchor %.6f %.6f\n", cpu, wall);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The measuring side (parent process)

struct Child {
    pid_t pid = -1;
    FILE* output = nullptr;
};

Child spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    return {pid, fdopen(fds[0], "r")};
}

struct Finished {
    int status = -1;
    double cpu = 0;  // user + system seconds of the child
};

Finished finish(const Child& child) {
    Finished result;
    rusage usage{};
    if (wait4(child.pid, &result.status, 0, &usage) == child.pid) {
        result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    if (child.output != nullptr) std::fclose(child.output);
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string range(const std::vector<double>& values) {
    if (values.empty()) return "none";
    char text[96];
    std::snprintf(text, sizeof text, "%.3f s (median of %zu; %.3f–%.3f)", median(values), values.size(),
                  *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
    return text;
}

int measureAll(const char* self, Options options) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_preview needs a display: run it under xvfb-run -a -s \"-screen 0 1280x1024x24\"\n");
        return 2;
    }
    QTemporaryDir data;
    // The display the bench itself was given: X11 unless QT_QPA_PLATFORM says otherwise.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const std::map<std::string, std::string> env{{"VELVANE_CAMERA", "virtual"},
                                                 {"XDG_DATA_HOME", data.path().toStdString()},
                                                 {"QT_QPA_PLATFORM", platformName != nullptr ? platformName : "xcb"}};
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("Preview benchmark: 1920 × 1080 at 30 fps from the virtual camera, on %s (load %.1f)\n",
                std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "Wayland", load[0]);

    // Reference: the headless recorder at the same mode.
    const std::string seconds = std::to_string(options.seconds);
    const std::int64_t refStart = nowNs();
    const Child reference = spawn({VELVANE_EXECUTABLE, "record", "--mode", "1920x1080@30", "--seconds", seconds}, env);
    char line[512];
    while (reference.output != nullptr && std::fgets(line, sizeof line, reference.output) != nullptr) {}
    const Finished ref = finish(reference);
    const double refWall = static_cast<double>(nowNs() - refStart) / 1e9;
    if (!WIFEXITED(ref.status) || WEXITSTATUS(ref.status) != 0) {
        std::fprintf(stderr, "velvane record failed (status %d)\n", ref.status);
        return 1;
    }
    const double refRate = ref.cpu / refWall;
    std::printf("reference  velvane record, %.1f s run: %.3f CPU s/s\n", refWall, refRate);

    // The window.
    const std::int64_t launched = nowNs();
    const Child window = spawn({self, "--window", "--seconds", seconds, "--cycles", std::to_string(options.cycles)}, env);
    std::vector<double> records, stops;
    double firstFrame = -1, windowShown = -1, sessionRunning = -1;
    std::string chain = "?";
    int pictureWidth = 0, pictureHeight = 0;
    struct Measured {
        std::string name;
        double cpu, wall;
        long long pictures, swaps;
    };
    std::vector<Measured> measured;
    bool failed = false;
    while (window.output != nullptr && std::fgets(line, sizeof line, window.output) != nullptr) {
        std::istringstream in(line);
        std::string event;
        in >> event;
        if (event == "first-frame" || event == "window" || event == "session") {
            std::int64_t at = 0;
            in >> at;
            (event == "first-frame" ? firstFrame : event == "window" ? windowShown : sessionRunning) =
                static_cast<double>(at - launched) / 1e9;
        } else if (event == "record" || event == "stop") {
            std::int64_t at = 0, since = 0;
            in >> at >> since;
            (event == "record" ? records : stops).push_back(static_cast<double>(at - since) / 1e9);
        } else if (event == "idle" || event == "recording") {
            double cpu = 0, wall = 1;
            long long pictures = 0, swaps = 0;
            in >> cpu >> wall >> pictures >> swaps;
            measured.push_back({event, cpu, wall, pictures, swaps});
        } else if (event == "size") {
            in >> pictureWidth >> pictureHeight;
        } else if (event == "chain") {
            std::getline(in, chain);
        } else if (event == "failed") {
            failed = true;
            std::printf("window: %s", line);
        }
    }
    const Finished win = finish(window);
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        std::fprintf(stderr, "the window's preview got no picture\n");
        return 1;
    }

    // Anchor: the bare pipeline at the size of the pictures the window's preview got (the setup
    // screen's box: 148 × 263 once turned in a window of its own size, larger where the window
    // manager gives the window more room, as a tiling Wayland compositor does).
    double anchorRate = 0;
    {
        const Child anchor = spawn({self, "--anchor", "--seconds", seconds, "--size", std::to_string(pictureWidth),
                                    std::to_string(pictureHeight)}, env);
        while (anchor.output != nullptr && std::fgets(line, sizeof line, anchor.output) != nullptr) {
            std::istringstream in(line);
            std::string event;
            double cpu = 0, wall = 1;
            if (in >> event && event == "anchor" && in >> cpu >> wall) anchorRate = cpu / wall;
            if (event == "failed") std::printf("anchor: %s", line);
        }
        const Finished done = finish(anchor);
        if (anchorRate <= 0 || !WIFEXITED(done.status) || WEXITSTATUS(done.status) != 0) {
            std::fprintf(stderr, "the anchor pipeline failed (status %d)\n", done.status);
            return 1;
        }
        std::printf("anchor     camera -> scale -> turn -> glimagesink at %d × %d: %.3f CPU s/s\n", pictureWidth, pictureHeight,
                    anchorRate);
    }

    for (const Measured& m : measured) {
        std::printf("%-10s %.1f s: %.3f CPU s/s = %.2f × the reference = %.2f × the anchor; preview pictures %.1f/s, frames drawn %.1f/s\n",
                    m.name.c_str(), m.wall, m.cpu / m.wall, m.cpu / m.wall / refRate, m.cpu / m.wall / anchorRate,
                    static_cast<double>(m.pictures) / m.wall, static_cast<double>(m.swaps) / m.wall);
    }
    std::printf("preview    %s\n", chain.c_str());
    std::printf("launch     -> first preview frame: %.3f s (window drawn %.3f s, camera session running %.3f s)\n",
                firstFrame, windowShown, sessionRunning);
    std::printf("Record tap -> recording screen: %s\n", range(records).c_str());
    std::printf("Stop tap   -> live preview: %s\n", range(stops).c_str());
    return failed || !WIFEXITED(win.status) || WEXITSTATUS(win.status) != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool windowSide = false;
    bool anchorSide = false;
    int anchorWidth = 148, anchorHeight = 263;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window") {
            windowSide = true;
        } else if (arg == "--anchor") {
            anchorSide = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size" && i + 2 < argc) {
            anchorWidth = std::max(1, std::atoi(argv[++i]));
            anchorHeight = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--cycles" && i + 1 < argc) {
            options.cycles = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_preview [--seconds N] [--cycles N]\n");
            return 2;
        }
    }
    if (anchorSide) return runAnchor(options, anchorWidth, anchorHeight);
    return windowSide ? runWindow(argv[0], options) : measureAll(argv[0], options);
}
