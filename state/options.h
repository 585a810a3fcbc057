#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

#include "engine/capture_engine.h"

namespace velvane::state {

// The user's options, remembered across launches in one settings file (by default
// $XDG_CONFIG_HOME/velvane/velvane.conf). Only options live here: the camera, the mode and the
// microphone are chosen afresh each time. Each write is saved at once. Main thread.
class Options : public QObject {
    Q_OBJECT
    // "Dim the screen while recording"; on unless turned off.
    Q_PROPERTY(bool dimScreen READ dimScreen WRITE setDimScreen NOTIFY dimScreenChanged)
    // "Split into parts": minutes per part, 0 for one movie per recording (the default).
    Q_PROPERTY(int partMinutes READ partMinutes WRITE setPartMinutes NOTIFY partMinutesChanged)
    // "Keep at most": GiB a recording in parts keeps of its latest parts, 0 for all (the default).
    Q_PROPERTY(int keepGiB READ keepGiB WRITE setKeepGiB NOTIFY keepGiBChanged)
    // The values offered for the two, in the order shown; anything else is not taken.
    Q_PROPERTY(QList<int> partMinuteChoices READ partMinuteChoices CONSTANT)
    Q_PROPERTY(QList<int> keepGiBChoices READ keepGiBChoices CONSTANT)

public:
    explicit Options(const QString& file = defaultFile(), QObject* parent = nullptr);

    [[nodiscard]] static QString defaultFile();

    [[nodiscard]] bool dimScreen() const { return dimScreen_; }
    void setDimScreen(bool dim);

    [[nodiscard]] int partMinutes() const { return partMinutes_; }
    void setPartMinutes(int minutes);
    [[nodiscard]] int keepGiB() const { return keepGiB_; }
    void setKeepGiB(int gib);
    [[nodiscard]] static QList<int> partMinuteChoices();
    [[nodiscard]] static QList<int> keepGiBChoices();

    // What the two ask of a recording. The cap is remembered while splitting is off, but means
    // nothing without parts.
    [[nodiscard]] engine::LongRecording longRecording() const;

signals:
    void dimScreenChanged();
    void partMinutesChanged();
    void keepGiBChanged();

private:
    QSettings settings_;
    bool dimScreen_ = true;
    int partMinutes_ = 0;
    int keepGiB_ = 0;
};

}  // namespace velvane::state
