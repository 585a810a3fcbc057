// `velvane clips [--json]`: the finished recordings, newest first, with date, size and path.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>
#include <chrono>
#include <ctime>

#include "engine/capture_engine.h"
#include "state/recorder_state.h"
#include "ui/cli/clip_names.h"
#include "ui/library/clip_text.h"
#include "ui/cli/commands.h"

namespace velvane::cli {

namespace {

// The clip's date, or nothing for a file system that reported none.
std::optional<QDateTime> dateOf(const recordings::Clip& clip) {
    if (clip.date == recordings::kDistantPast) return std::nullopt;
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(clip.date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// The date on the local wall clock, as QDateTime::toLocalTime() has it (the C library's conversion),
// held as a plain date and time to be formatted. That looks the system's time zone up once, not
// once for every clip (toLocalTime() does, to notice a change of zone while it runs).
QDateTime wallClock(const QDateTime& utc) {
    const qint64 milliseconds = utc.toMSecsSinceEpoch();
    const qint64 remainder = ((milliseconds % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>((milliseconds - remainder) / 1000);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return utc.toLocalTime();
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(remainder)), Qt::UTC);
}

}  // namespace

int runClipsCommand(const ClipsOptions& options) {
    const bool json = options.json;
    // A folder that cannot be had is a failure, not an empty list.
    if (const auto folder = engine::CaptureEngine::clipFolder(); !folder) {
        QTextStream(stderr) << QString::fromStdString(folder.error().localizedDescription()) << Qt::endl;
        return kExitFailure;
    }
    // Recordings a crash left in progress become clips first, as when the window opens.
    recordings::RecoveredClips found = engine::CaptureEngine::recoverAndListClips();
    if (const QString notice = state::recoveryNotice(found.recovery); !notice.isEmpty()) {
        QTextStream(stderr) << notice << Qt::endl;
    }
    const std::vector<recordings::Clip> clips = std::move(found.clips);
    QTextStream out(stdout);
    if (json) {
        QJsonArray list;
        for (const auto& clip : clips) {
            const auto date = dateOf(clip);
            QJsonObject entry{
                {"date", date ? QJsonValue(date->toString(Qt::ISODateWithMs)) : QJsonValue()},
                {"bytes", static_cast<qint64>(clip.bytes)},
            };
            insertPath(entry, clip.url.native());
            list.append(entry);
        }
        out << QJsonDocument(list).toJson(QJsonDocument::Indented);
        return 0;
    }
    const QLocale locale = QLocale::system();
    ::tzset();
    for (const auto& clip : clips) {
        const auto date = dateOf(clip);
        out << (date ? locale.toString(wallClock(*date), QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—"))
            << "  " << recordings::sizeText(static_cast<qint64>(clip.bytes), locale).rightJustified(9) << "  "
            << printableName(clip.url.native()) << "\n";
    }
    return 0;
}

}  // namespace velvane::cli
