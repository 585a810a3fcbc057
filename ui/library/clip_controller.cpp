/*
 * Copies, names, deletes and opens a clip's file for QML; a copy that fails is answered with
 * translated text, and an empty answer means it was saved. The free functions hold the naming
 * rules and the byte copy, and the controller's methods turn URLs into paths and call them. A
 * typed name enters at saveCopyInto(), where nameProblem() can refuse it and copyName() completes
 * it; the controller's saveCopy() takes the joined URL and the free saveCopy() writes the file.
 * The folder of a successful copy goes into the settings, where defaultSaveFolder() finds it
 * again.
 */
#include "ui/library/clip_controller.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <filesystem>

#include "recordings/clip_store.h"
#include "state/options.h"

namespace velvane::recordings {

namespace {

// Where the last copy went: remembered with the options, in the one settings file.
constexpr const char* kLastFolderKey = "saveCopy/lastFolder";

// Looks at the folder as it is after the failure, not only at the error code. The order decides
// the message: a folder that has vanished is also not writable, so it is tested first, and
// ResourceError is reported as lack of space before permissions are considered.
QString whyNotWritten(QFileDevice::FileError error, const QString& folder) {
    if (!QFileInfo(folder).isDir()) return QCoreApplication::translate("ClipController", "The folder is no longer there.");
    if (error == QFileDevice::ResourceError) return QCoreApplication::translate("ClipController", "There isn’t enough space for it.");
    if (!QFileInfo(folder).isWritable() || error == QFileDevice::PermissionsError) {
        return QCoreApplication::translate("ClipController", "Velvane isn’t allowed to save in this folder.");
    }
    return QCoreApplication::translate("ClipController", "The copy couldn’t be written.");
}

}  // namespace

bool saveCopy(const QString& source, const QString& destination, QString* why) {
    QString reason;
    // Answers false in every case, so a refusal below is a single return; a caller that passed no
    // `why` loses only the text.
    const auto failed = [&](QString text) {
        if (why != nullptr) *why = std::move(text);
        return false;
    };
    const QFileInfo sourceInfo(source);
    const QFileInfo destinationInfo(destination);
    // Tested before the two paths are compared: canonicalFilePath() is empty for a file that does
    // not exist. With both files present it resolves links, so a destination that is a link to the
    // recording counts as the recording.
    if (!sourceInfo.isFile()) return failed(QCoreApplication::translate("ClipController", "The recording is no longer there."));
    if (destination.isEmpty()) return failed(QCoreApplication::translate("ClipController", "The copy couldn’t be written."));
    // Writing the copy over the original would replace the recording itself.
    if (destinationInfo.exists() && destinationInfo.canonicalFilePath() == sourceInfo.canonicalFilePath()) {
        return failed(QCoreApplication::translate("ClipController", "That is the recording itself."));
    }
    if (destinationInfo.isDir()) return failed(QCoreApplication::translate("ClipController", "A folder of this name is there already."));

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) return failed(QCoreApplication::translate("ClipController", "The recording couldn’t be read."));
    // Written under a temporary name beside the destination and renamed over it when complete: a
    // failed copy leaves nothing under the chosen name, and a file replaced there stays whole.
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly)) return failed(whyNotWritten(output.error(), destinationInfo.absolutePath()));
    // 1 MiB at a time, so memory use does not grow with the movie: a file of 2.5 MiB is normally
    // read as 1, 1 and 0.5 MiB.
    constexpr qint64 kChunk = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        // An empty chunk alone does not tell a failed read from the end of the file; the error
        // code does.
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            output.cancelWriting();
            return failed(QCoreApplication::translate("ClipController", "The recording couldn’t be read."));
        }
        // Catches both a short write and the -1 of a failed one.
        if (output.write(chunk) != chunk.size()) {
            // Taken before cancelWriting(), so that the message is chosen from the write's own
            // error.
            const QFileDevice::FileError error = output.error();
            output.cancelWriting();
            return failed(whyNotWritten(error, destinationInfo.absolutePath()));
        }
    }
    // Data still buffered is written out here and the rename happens here, so a copy can fail at
    // this point although every write succeeded.
    if (!output.commit()) return failed(whyNotWritten(output.error(), destinationInfo.absolutePath()));
    return true;
}

// Applying it twice changes nothing: " Demo " becomes "Demo.mov" and stays so, and "Demo.MOV" is
// kept as typed. Callers can therefore pass either a raw entry or a finished name.
QString copyName(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return {};
    if (name.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive)) return name;
    return name + QLatin1String(".mov");
}

QString nameProblem(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return {};
    if (name.contains(QLatin1Char('/'))) return QCoreApplication::translate("ClipController", "A file name can’t contain “/”.");
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))) {
        // The name is unusable as a directory entry.
        return QCoreApplication::translate("ClipController", "This name can’t be used for a file.");
    }
    // File systems take 255 bytes for a name.
    if (copyName(name).toUtf8().size() > 255) return QCoreApplication::translate("ClipController", "This name is too long.");
    return {};
}

// An invalid date falls back to the present moment. The fields have fixed widths, so 9:05:07 gives
// "09.05.07" and the names sort by time.
QString proposedCopyName(const QDateTime& date) {
    const QDateTime when = date.isValid() ? date.toLocalTime() : QDateTime::currentDateTime();
    return QStringLiteral("Velvane ") + when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QStringLiteral(".mov");
}

bool ClipController::deleteClip(const QString& path) const {
    Clip clip;
    // Only the url is filled in; the store's deletion gets no other detail of the clip.
    clip.url = std::filesystem::path(path.toStdString());
    return !recordings::deleteClip(clip).has_value();
}

bool ClipController::deleteClips(const QStringList& paths) const {
    // An empty list answers false, since nothing was removed.
    bool all = !paths.isEmpty();
    // The call stands to the left of &&, so it runs even after an earlier file has failed; the
    // other way round, the first failure would skip the rest.
    for (const QString& path : paths) all = deleteClip(path) && all;
    return all;
}

QString ClipController::saveCopy(const QString& path, const QUrl& destination) const {
    if (!destination.isLocalFile()) return QCoreApplication::translate("ClipController", "Velvane can save only to a folder on this computer.");
    QString why;
    // The qualified name picks the free function, which this method's own name would otherwise
    // hide. The folder is remembered only past this point, so a failed copy leaves the earlier one
    // in place.
    if (!recordings::saveCopy(path, destination.toLocalFile(), &why)) return why;
    QSettings(state::Options::defaultFile(), QSettings::IniFormat)
        .setValue(QLatin1String(kLastFolderKey), QFileInfo(destination.toLocalFile()).absolutePath());
    return {};
}

ClipController::ClipController(QObject* parent)
    : ClipController(std::make_unique<platform::qt::ProcessLinkOpener>(), parent) {}

ClipController::ClipController(std::unique_ptr<platform::qt::LinkOpener> opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {}

ClipController::~ClipController() = default;

// The answer can come after this call has returned, so the lambda keeps its own copy of the path
// for the signal.
bool ClipController::openWith(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    // The opener dies with this object, and with it any answer still to come.
    opener_->open(QUrl::fromLocalFile(path), [this, path](platform::qt::LinkOutcome outcome) {
        if (outcome == platform::qt::LinkOutcome::NothingOpens) emit openFailed(path);
    });
    return true;
}

QString ClipController::saveCopyInto(const QString& path, const QUrl& folder, const QString& name) const {
    if (!folder.isLocalFile()) return QCoreApplication::translate("ClipController", "Velvane can save only to a folder on this computer.");
    // nameProblem() finds nothing wrong with an empty entry, so that case is caught by the test on
    // copyName() below.
    if (const QString problem = nameProblem(name); !problem.isEmpty()) return problem;
    const QString file = copyName(name);
    if (file.isEmpty()) return QCoreApplication::translate("ClipController", "Type a name for the copy.");
    return saveCopy(path, QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(file)));
}

// Looks for the name exactly as given, without trimming it or adding ".mov"; to ask about the file
// a copy would replace, pass the result of copyName().
bool ClipController::existsIn(const QUrl& folder, const QString& name) const {
    return folder.isLocalFile() && !name.isEmpty() && nameProblem(name).isEmpty() &&
           QFileInfo::exists(QDir(folder.toLocalFile()).filePath(name));
}

QUrl ClipController::defaultSaveFolder() const {
    const QString last =
        QSettings(state::Options::defaultFile(), QSettings::IniFormat).value(QLatin1String(kLastFolderKey)).toString();
    // Checked on each call, because the folder may have gone since it was stored. The setting is
    // not cleared then, so a folder that comes back is offered again.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return QUrl::fromLocalFile(last);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) return QUrl::fromLocalFile(videos);
    return QUrl::fromLocalFile(QDir::homePath());
}

// Joins folder and name just as saveCopyInto() does, so both arrive at the same file. It does not
// check the name for problems.
QUrl ClipController::fileIn(const QUrl& folder, const QString& name) const {
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(copyName(name)));
}

QString ClipController::shownPath(const QUrl& file) const {
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const QString home = QDir::homePath();
    // The slash is part of the test so that, with the home folder /home/u, a path under /home/u2
    // is left alone; /home/u/Videos/a.mov becomes ~/Videos/a.mov.
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

}  // namespace velvane::recordings
