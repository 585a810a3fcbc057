#pragma once

// How long the recording under way has run, as the recording screen shows it beside Stop.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::ui {

// Whole seconds elapsed (a fraction dropped: the clock ticks on the second), as "m:ss" below an
// hour ("0:07", "59:59") and "h:mm:ss" from an hour on ("1:00:00", "26:03:09"), digits in
// `locale`. Anything not a finite, positive number is "0:00".
[[nodiscard]] QString elapsedText(double seconds, const QLocale& locale);

// The same for QML, in the user's current locale.
class ElapsedText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ElapsedText(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString text(double seconds) const { return elapsedText(seconds, QLocale()); }
};

}  // namespace velvane::ui
