#include "ui/privacy/info_dictionary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

namespace velvane::privacy {

QString infoDictionaryPath() {
    if (qEnvironmentVariableIsSet(kInfoFileVariable)) return qEnvironmentVariable(kInfoFileVariable);

    QStringList candidates;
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

std::optional<QJsonObject> readInfoDictionary(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QJsonObject infoDictionary() { return readInfoDictionary(infoDictionaryPath()).value_or(QJsonObject{}); }

}  // namespace velvane::privacy
