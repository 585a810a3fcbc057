/*
 * Gives QML the link functions of this namespace, with an empty string where they return nullopt.
 */
#include "ui/privacy/support_links.h"

#include <QDesktopServices>

#include "ui/privacy/support_email.h"
#include "ui/privacy/support_website.h"

namespace velvane::privacy {

QString SupportLinks::supportEmail() { return QString::fromUtf8(kSupportEmail); }

QString SupportLinks::supportWebsite(const QString& key) const {
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return privacy::supportWebsite(key).value_or(QString());
}

QString SupportLinks::mailtoAddress(const QString& email) const {
    return privacy::mailtoAddress(email).value_or(QString());
}

bool SupportLinks::open(const QString& address) const {
    const QUrl url = linkURL(address);
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace velvane::privacy
