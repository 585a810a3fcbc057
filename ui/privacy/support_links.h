#pragma once

// The privacy-and-support page's links, for QML: which addresses the settings allow, and handing
// an address to the desktop (browser, mail application). Main thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "platform/qt/link_opener.h"

namespace velvane::privacy {

class SupportLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The support e-mail address chosen when the application was built.
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

public:
    explicit SupportLinks(QObject* parent = nullptr);
    // With `opener` in place of the desktop's own.
    SupportLinks(std::unique_ptr<platform::qt::LinkOpener> opener, QObject* parent = nullptr);
    ~SupportLinks() override;

    [[nodiscard]] static QString supportEmail();

    // The address allowed under `key` of the information dictionary, read now; empty when none.
    Q_INVOKABLE QString supportWebsite(const QString& key) const;

    // "mailto:" and `email`, or empty when that does not form a valid address.
    Q_INVOKABLE QString mailtoAddress(const QString& email) const;

    // Hands `address` to the desktop's handler for its scheme; no shell is involved. False at once
    // for an address that is not one; otherwise opened() or openFailed() follows, later.
    Q_INVOKABLE bool open(const QString& address);

    // What the page says when nothing could open `address`: the address itself, so that the user
    // can copy it (a "mailto:" address without its scheme). Translated.
    Q_INVOKABLE QString failureText(const QString& address) const;

signals:
    // An application took `address` (as given to open()).
    void opened(const QString& address);
    // No application took `address` (as given to open()).
    void openFailed(const QString& address);

private:
    std::unique_ptr<platform::qt::LinkOpener> opener_;
};

}  // namespace velvane::privacy
