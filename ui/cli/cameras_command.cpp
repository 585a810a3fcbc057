// `velvane cameras [--json]`: the rear and the front camera, each with the modes the capture engine
// offers for it, in mode order, and the mode the recorder starts with.

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/capture_engine.h"
#include "platform/gst/gst_platform.h"
#include "platform/qt/camera_permission.h"
#include "platform/qt/qt_main_queue.h"
#include "state/default_mode.h"
#include "ui/cli/camera_access.h"
#include "ui/cli/commands.h"

namespace velvane::cli {

namespace {

using engine::VideoMode;
using platform::CameraPosition;

struct PositionReport {
    const char* key;    // "rear" or "front"
    const char* title;  // for the plain listing
    CameraPosition position;
    std::optional<std::string> name;  // absent when no camera serves the position
    std::vector<VideoMode> modes;
    std::optional<std::string> error;
};

// "No camera found.", translated: no camera of the kinds VELVANE_CAMERA allows serves a position.
std::string noCameraFound() {
    return QCoreApplication::translate("CamerasCommand", "No camera found.").toStdString();
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string jsonMode(const VideoMode& mode) {
    return "{\"width\": " + std::to_string(mode.size.width) + ", \"height\": " + std::to_string(mode.size.height) +
           ", \"fps\": " + std::to_string(mode.fps) + "}";
}

std::string json(const std::vector<PositionReport>& reports) {
    std::string out = "{";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const PositionReport& r = reports[i];
        out += (i ? ",\n " : "") + jsonString(r.key) + ": {\"name\": " + (r.name ? jsonString(*r.name) : "null");
        if (r.error) {
            out += ", \"error\": " + jsonString(*r.error);
        } else {
            out += ", \"modes\": [";
            for (std::size_t m = 0; m < r.modes.size(); ++m) out += (m ? ", " : "") + jsonMode(r.modes[m]);
            out += "]";
            const std::optional<VideoMode> chosen = state::defaultMode(r.modes);
            out += ", \"default\": " + (chosen ? jsonMode(*chosen) : std::string("null"));
        }
        out += "}";
    }
    return out + "}\n";
}

std::string plain(const std::vector<PositionReport>& reports) {
    std::string out;
    for (const PositionReport& r : reports) {
        out += std::string(r.title) + ": ";
        if (r.name) out += *r.name;
        if (r.error) {
            out += (r.name ? " – " : "") + *r.error + "\n";
            continue;
        }
        out += "\n";
        const std::optional<VideoMode> chosen = state::defaultMode(r.modes);
        for (const VideoMode& mode : r.modes) {
            // Beside each label, the value `record --mode` takes for it ("4K UHD" is 3840x2160).
            out += "  " + mode.size.label() + " at " + std::to_string(mode.fps) + " fps  (--mode " +
                   std::to_string(mode.size.width) + "x" + std::to_string(mode.size.height) + "@" +
                   std::to_string(mode.fps) + ")";
            if (chosen && mode == *chosen) out += " (default)";
            out += "\n";
        }
    }
    return out;
}

}  // namespace

int runCamerasCommand(const CamerasOptions& options) {
    const bool asJson = options.json;
    std::vector<PositionReport> reports{
        {"rear", "Rear camera", CameraPosition::back, {}, {}, {}},
        {"front", "Front camera", CameraPosition::front, {}, {}, {}},
    };
    {
        platform::gst::GstCapturePlatform platform;
        platform::QtMainQueue mainQueue;
        const std::shared_ptr<engine::CaptureEngine> engine = engine::CaptureEngine::create(platform, mainQueue);

        // One position after the other, as the recorder state selects cameras: each selection
        // replaces the session's camera input.
        std::function<void(std::size_t)> select = [&](std::size_t index) {
            if (index == reports.size()) {
                QCoreApplication::quit();
                return;
            }
            PositionReport& report = reports[index];
            if (const platform::DeviceRef device = platform.defaultVideoDevice(report.position)) {
                report.name = device->localizedName();
            } else {
                // Nothing to select: the engine would only say that the camera isn't available.
                report.error = noCameraFound();
                select(index + 1);
                return;
            }
            engine->selectCamera(report.position, [&, index](platform::Result<std::vector<VideoMode>> result) {
                if (result) {
                    reports[index].modes = std::move(result).value();
                } else {
                    reports[index].error = result.error().localizedDescription();
                }
                select(index + 1);
            });
        };
        // In a sandbox the camera portal is asked first, as the recorder does: its PipeWire remote
        // shows the cameras. Without its grant no camera is listed, not even the virtual one.
        platform::qt::LinuxCameraPermission permission;
        permission.setRemoteHandler(
            [&platform](platform::FileDescriptor remote) { platform.devices().useCameraRemote(std::move(remote)); });
        permission.setVirtualCameraOnly(platform.devices().source() == platform::gst::CameraSource::virtualOnly);
        auto start = [&] {
            if (!permission.usesPortal()) return select(0);
            permission.requestAccess([&](bool granted) {
                if (granted) return select(0);
                for (PositionReport& report : reports) {
                    report.error = cameraAccessProblem(permission.lastOutcome()).toStdString();
                }
                QCoreApplication::quit();
            });
        };
        // From inside the event loop: a listing without any camera ends (quits) before any wait.
        QTimer::singleShot(0, QCoreApplication::instance(), start);
        QCoreApplication::exec();
    }

    const bool anyCamera = std::any_of(reports.begin(), reports.end(), [](const PositionReport& r) { return !r.error; });
    const bool noneFound = std::none_of(reports.begin(), reports.end(), [](const PositionReport& r) { return r.name; });
    // Without any camera the plain listing says just that (or why none could be looked for), once.
    const std::string nothing = reports.front().error.value_or(noCameraFound());
    const std::string out = asJson ? json(reports) : noneFound ? nothing + "\n" : plain(reports);
    QTextStream(stdout) << QString::fromStdString(out);
    return anyCamera ? 0 : 1;
}

}  // namespace velvane::cli
