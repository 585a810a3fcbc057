#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

namespace velvane::state {

// The user's options, remembered across launches in one settings file (by default
// $XDG_CONFIG_HOME/velvane/velvane.conf). Only options live here: the camera, the mode and the
// microphone are chosen afresh each time. Each write is saved at once. Main thread.
class Options : public QObject {
    Q_OBJECT
    // "Dim the screen while recording"; on unless turned off.
    Q_PROPERTY(bool dimScreen READ dimScreen WRITE setDimScreen NOTIFY dimScreenChanged)

public:
    explicit Options(const QString& file = defaultFile(), QObject* parent = nullptr);

    [[nodiscard]] static QString defaultFile();

    [[nodiscard]] bool dimScreen() const { return dimScreen_; }
    void setDimScreen(bool dim);

signals:
    void dimScreenChanged();

private:
    QSettings settings_;
    bool dimScreen_ = true;
};

}  // namespace velvane::state
