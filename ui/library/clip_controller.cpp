/*
 * Backs the clip actions of the library: delete, copy out, open in another application, and the
 * questions asked before a copy. Both copying methods end in the free function saveCopy, which
 * writes through QSaveFile, so the destination changes only once the whole copy is written. The
 * methods keep no state and report failure as a plain false.
 */
#include "ui/library/clip_controller.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <filesystem>

#include "recordings/clip_store.h"

namespace velvane::recordings {

bool saveCopy(const QString& source, const QString& destination) {
    const QFileInfo sourceInfo(source);
    const QFileInfo destinationInfo(destination);
    if (!sourceInfo.isFile() || destination.isEmpty()) return false;
    // Writing the copy over the original would replace the recording itself.
    if (destinationInfo.exists() && destinationInfo.canonicalFilePath() == sourceInfo.canonicalFilePath()) return false;

    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) return false;
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly)) return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            // After cancelWriting, commit discards the temporary file and returns false, so a
            // failed read or write needs no separate result.
            output.cancelWriting();
            break;
        }
        if (output.write(chunk) != chunk.size()) {
            output.cancelWriting();
            break;
        }
    }
    return output.commit();
}

bool ClipController::deleteClip(const QString& path) const {
    Clip clip;
    clip.url = std::filesystem::path(path.toStdString());
    // The free function returns a value only on failure, hence the negation.
    return !recordings::deleteClip(clip).has_value();
}

bool ClipController::saveCopy(const QString& path, const QUrl& destination) const {
    if (!destination.isLocalFile()) return false;
    return recordings::saveCopy(path, destination.toLocalFile());
}

bool ClipController::openWith(const QString& path) const {
    if (!QFileInfo(path).isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {

// A plain file name that stays inside its folder.
bool isPlainName(const QString& name) {
    // Refusing the slash also stops "../x", while "a..b" passes.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

bool ClipController::saveCopyInto(const QString& path, const QUrl& folder, const QString& name) const {
    if (!folder.isLocalFile() || !isPlainName(name)) return false;
    // An existing file of that name is replaced without asking; existsIn lets the caller find out
    // first.
    return recordings::saveCopy(path, QDir(folder.toLocalFile()).filePath(name));
}

bool ClipController::existsIn(const QUrl& folder, const QString& name) const {
    // False also covers a remote folder or a refused name, so it doesn't promise that saveCopyInto
    // will succeed.
    return folder.isLocalFile() && isPlainName(name) && QFileInfo::exists(QDir(folder.toLocalFile()).filePath(name));
}

QString ClipController::fileName(const QString& path) const { return QFileInfo(path).fileName(); }

QUrl ClipController::defaultSaveFolder() const {
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Qt may name a folder that doesn't exist, so it is checked before the home folder is used
    // instead.
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) return QUrl::fromLocalFile(videos);
    return QUrl::fromLocalFile(QDir::homePath());
}

}  // namespace velvane::recordings
