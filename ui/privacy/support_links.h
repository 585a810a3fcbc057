#pragma once

// The privacy-and-support page's links, for QML: which addresses the settings allow, and handing
// an address to the desktop (browser, mail application). Main thread only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::privacy {

class SupportLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The support e-mail address chosen when the application was built.
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QString supportEmail();

    // The address allowed under `key` of the information dictionary, read now; empty when none.
    Q_INVOKABLE QString supportWebsite(const QString& key) const;

    // "mailto:" and `email`, or empty when that does not form a valid address.
    Q_INVOKABLE QString mailtoAddress(const QString& email) const;

    // Hands `address` to the desktop's handler for its scheme; no shell is involved.
    Q_INVOKABLE bool open(const QString& address) const;
};

}  // namespace velvane::privacy
