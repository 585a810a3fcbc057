/*
 * Gives QML the support addresses and passes links to a link opener owned by this object. Lookups
 * turn a missing result into an empty string, which QML can test. Opening is answered in two
 * steps: the return value says whether the address parsed, and a signal later tells whether an
 * application took it.
 */
#include "ui/privacy/support_links.h"

#include <QCoreApplication>

#include "ui/privacy/support_email.h"
#include "ui/privacy/support_website.h"

namespace velvane::privacy {

SupportLinks::SupportLinks(QObject* parent)
    : SupportLinks(std::make_unique<platform::qt::ProcessLinkOpener>(), parent) {}

SupportLinks::SupportLinks(std::unique_ptr<platform::qt::LinkOpener> opener, QObject* parent)
    : QObject(parent), opener_(std::move(opener)) {}

SupportLinks::~SupportLinks() = default;

QString SupportLinks::supportEmail() { return QString::fromUtf8(kSupportEmail); }

QString SupportLinks::supportWebsite(const QString& key) const {
    return privacy::supportWebsite(key).value_or(QString());
}

QString SupportLinks::mailtoAddress(const QString& email) const {
    return privacy::mailtoAddress(email).value_or(QString());
}

bool SupportLinks::open(const QString& address) {
    const QUrl url = linkURL(address);
    if (!url.isValid()) return false;
    // The opener dies with this object, and with it any answer still to come.
    opener_->open(url, [this, address](platform::qt::LinkOutcome outcome) {
        if (outcome == platform::qt::LinkOutcome::NothingOpens) {
            emit openFailed(address);
        } else {
            emit opened(address);
        }
    });
    return true;
}

QString SupportLinks::failureText(const QString& address) const {
    const QUrl url = linkURL(address);
    const bool mail = url.scheme() == QLatin1String("mailto");
    // The path of a mailto URL is the recipient alone, without a query such as a subject.
    const QString shown = mail ? url.path() : address;
    return mail ? QCoreApplication::translate("SupportLinks", "No application can write an e-mail. Write to %1.").arg(shown)
                : QCoreApplication::translate("SupportLinks", "No application can open %1.").arg(shown);
}

}  // namespace velvane::privacy
