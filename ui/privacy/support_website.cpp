#include "ui/privacy/support_website.h"

#include "ui/privacy/info_dictionary.h"

namespace velvane::privacy {

QUrl linkURL(const QString& address) { return QUrl(address, QUrl::StrictMode); }

std::optional<QString> supportWebsite(const QJsonObject& info, const QString& key) {
    const auto found = info.constFind(key);
    if (found == info.constEnd() || !found->isString()) return std::nullopt;

    const QString text = found->toString();
    const QUrl url = linkURL(text);
    if (!url.isValid()) return std::nullopt;
    // QUrl folds the scheme to lower case, so "HTTPS:" would pass a check on url.scheme(); the
    // scheme has to be read from the text as written.
    if (!text.startsWith(QLatin1String("https:")) || url.scheme() != QLatin1String("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> supportWebsite(const QString& key) { return supportWebsite(infoDictionary(), key); }

std::optional<QString> mailtoAddress(const QString& email) {
    QString address = QStringLiteral("mailto:") + email;
    const QUrl url = linkURL(address);
    // "mailto:" alone parses, but addresses nobody.
    if (email.isEmpty() || !url.isValid() || url.path().isEmpty()) return std::nullopt;
    return address;
}

}  // namespace velvane::privacy
