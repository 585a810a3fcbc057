/*
 * Checks environment variables through a lookup function passed in by the caller, so the tests are
 * not tied to the process's own environment. runProgram makes one lookup and hands it first to the
 * warnings, then to the logging defaults and, for the window, to the display test. Nothing here
 * prints or sets a variable: the results go back to runProgram, which writes the warnings and
 * calls setenv.
 */
#include "ui/cli/environment_check.h"

#include <cstdlib>

#include "platform/gst/capture/device_registry.h"
#include "platform/gst/recording/recording_plan.h"
#include "ui/privacy/info_dictionary.h"

namespace velvane::cli {

namespace {

// A value as it may be shown: quoted, control characters escaped, at most 60 characters.
QString shown(const std::string& value) {
    QString text = QString::fromUtf8(value);
    // Cut before escaping, so an escape is never split: 61 characters become 57 and the ellipsis.
    if (text.size() > 60) text = text.left(57) + QStringLiteral("…");
    QString out;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            // Keeps a warning on one line: a newline in the value comes out as \x0a.
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(c.unicode()), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return QStringLiteral("“") + out + QStringLiteral("”");
}

// Set to something other than the empty text (empty counts as unset).
std::optional<std::string> setValue(const EnvironmentLookup& lookup, const char* name) {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

EnvironmentLookup processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        // Copied, since a later setenv may invalidate getenv's pointer.
        return std::string(value);
    };
}

std::vector<EnvironmentDefault> quietLoggingDefaults(const EnvironmentLookup& lookup) {
    std::vector<EnvironmentDefault> defaults;
    // An empty value counts as set: libcamera then logs at its own default, as the user asked.
    if (!lookup("LIBCAMERA_LOG_LEVELS")) defaults.push_back({"LIBCAMERA_LOG_LEVELS", "*:ERROR"});
    return defaults;
}

QStringList environmentWarnings(const EnvironmentLookup& lookup) {
    QStringList warnings;
    if (const auto value = setValue(lookup, "VELVANE_CAMERA")) {
        if (!platform::gst::cameraSourceNamed(*value)) {
            warnings << QStringLiteral("VELVANE_CAMERA=%1 is not auto, virtual or system; using auto").arg(shown(*value));
        }
    }
    if (const auto value = setValue(lookup, "VELVANE_DISK_RESERVE_MB")) {
        if (!platform::gst::StorageReserve::parseMebibytes(value->c_str())) {
            // Taken from a default-constructed reserve, so the warning follows a change of the
            // default.
            const auto mebibytes = platform::gst::StorageReserve{}.bytes / (1024 * 1024);
            warnings << QStringLiteral("VELVANE_DISK_RESERVE_MB=%1 is not a whole number of MiB; using the default, %2 MiB")
                            .arg(shown(*value))
                            .arg(mebibytes);
        }
    }
    if (const auto value = setValue(lookup, "VELVANE_DEBUG_FINISH_DELAY_MS")) {
        bool ok = false;
        const int milliseconds = QString::fromStdString(*value).toInt(&ok);
        // toInt clears ok for "1.5" or for 3000000000, which overflows int; "-5" parses, hence the
        // separate test.
        if (!ok || milliseconds < 0) {
            warnings << QStringLiteral("VELVANE_DEBUG_FINISH_DELAY_MS=%1 is not a whole number of milliseconds; using 0 (no delay)")
                            .arg(shown(*value));
        }
    }
    // Uses lookup rather than setValue, so a variable set to the empty text is checked too.
    if (const auto value = lookup(privacy::kInfoFileVariable)) {
        const auto read = privacy::readInfoFile(QString::fromStdString(*value));
        if (const QString* problem = std::get_if<QString>(&read)) {
            warnings << QStringLiteral("%1=%2: %3; no settings file is read, so the privacy page shows no web links")
                            .arg(QString::fromLatin1(privacy::kInfoFileVariable), shown(*value), *problem);
        }
    }
    return warnings;
}

bool hasDisplay(const EnvironmentLookup& lookup) {
    // One non-empty variable is enough; no connection to a display is tried.
    return setValue(lookup, "QT_QPA_PLATFORM") || setValue(lookup, "DISPLAY") || setValue(lookup, "WAYLAND_DISPLAY");
}

}  // namespace velvane::cli
