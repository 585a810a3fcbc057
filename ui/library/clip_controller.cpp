#include "ui/library/clip_controller.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

QString ClipController::fileName(const QString& path) const { return QFileInfo(path).fileName(); }

}  // namespace velvane::recordings
