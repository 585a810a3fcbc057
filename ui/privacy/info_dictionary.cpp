/*
 * Locates the JSON settings file, reads it within a size limit and hands back its top-level
 * object. The reader yields either that object or a short reason as text; the wrappers after it
 * drop the reason, turning it first into an empty optional and then into an empty object. Nothing
 * is kept between calls, so each infoDictionary() call repeats the search and the read.
 */
#include "ui/privacy/info_dictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/file_descriptor.h"

namespace velvane::privacy {

namespace {

QString systemError(int code) {
    return QString::fromStdString(std::generic_category().message(code)).toLower();
}

}  // namespace

QString infoDictionaryPath() {
    // A variable that is set but empty still wins: the path is then empty, no other place is
    // tried, and readInfoFile answers "no file is named".
    if (qEnvironmentVariableIsSet(kInfoFileVariable)) return qEnvironmentVariable(kInfoFileVariable);

    QStringList candidates;
    // applicationDirPath needs a live application object; without one only the installed path can
    // be a candidate.
    if (QCoreApplication::instance() != nullptr) {
        const QDir executableDir(QCoreApplication::applicationDirPath());
        candidates << executableDir.filePath(QStringLiteral("Info.json"))
                   << executableDir.filePath(QStringLiteral("../share/velvane/Info.json"));
    }
#ifdef VELVANE_INSTALLED_INFO_JSON
    candidates << QStringLiteral(VELVANE_INSTALLED_INFO_JSON);
#endif
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    }
    return {};
}

std::variant<QJsonObject, QString> readInfoFile(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("no file is named");
    const QByteArray name = QFile::encodeName(path);
    const platform::FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return systemError(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return systemError(errno);
    if (!S_ISREG(info.st_mode)) return QStringLiteral("is not a regular file");
    if (info.st_size > kInfoFileLimit) return QStringLiteral("is larger than %1 KiB").arg(kInfoFileLimit / 1024);

    // One byte more than allowed tells a file that grew since fstat from one that fits.
    QByteArray contents(kInfoFileLimit + 1, Qt::Uninitialized);
    qint64 filled = 0;
    // A read may return fewer bytes than asked, so this goes on until end of file or a full buffer
    // of 65537 bytes; a full buffer is refused below, as the limit is 65536.
    while (filled < contents.size()) {
        const ssize_t got = ::read(fd.get(), contents.data() + filled, static_cast<size_t>(contents.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return systemError(errno);
        if (got == 0) break;
        filled += got;
    }
    if (filled > kInfoFileLimit) return QStringLiteral("is larger than %1 KiB").arg(kInfoFileLimit / 1024);
    // Cuts off the uninitialized tail, which the parser would otherwise take as text.
    contents.truncate(filled);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(contents, &error);
    if (error.error != QJsonParseError::NoError) return QStringLiteral("is not JSON: ") + error.errorString();
    if (!document.isObject()) return QStringLiteral("does not hold a JSON object");
    return document.object();
}

std::optional<QJsonObject> readInfoDictionary(const QString& path) {
    auto result = readInfoFile(path);
    if (auto* object = std::get_if<QJsonObject>(&result)) return std::move(*object);
    return std::nullopt;
}

QJsonObject infoDictionary() { return readInfoDictionary(infoDictionaryPath()).value_or(QJsonObject{}); }

}  // namespace velvane::privacy
