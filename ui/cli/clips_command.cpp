// `velvane clips [--json]`: the finished recordings, newest first, with date, size and path.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>
#include <chrono>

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

}  // namespace

int runClipsCommand(const ClipsOptions& options) {
    const bool json = options.json;
    // A folder that cannot be had is a failure, not an empty list.
    if (const auto folder = engine::CaptureEngine::clipFolder(); !folder) {
        QTextStream(stderr) << QString::fromStdString(folder.error().localizedDescription()) << Qt::endl;
        return kExitFailure;
    }
    // Recordings a crash left in progress become clips first, as when the window opens.
    if (const QString notice = state::recoveryNotice(engine::CaptureEngine::recoverRecordings()); !notice.isEmpty()) {
        QTextStream(stderr) << notice << Qt::endl;
    }
    const std::vector<recordings::Clip> clips = engine::CaptureEngine::clips();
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
    for (const auto& clip : clips) {
        const auto date = dateOf(clip);
        out << (date ? locale.toString(date->toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—"))
            << "  " << recordings::sizeText(static_cast<qint64>(clip.bytes), locale).rightJustified(9) << "  "
            << printableName(clip.url.native()) << "\n";
    }
    return 0;
}

}  // namespace velvane::cli
