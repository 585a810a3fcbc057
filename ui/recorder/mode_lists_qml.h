#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velvane::ui {

// The setup screen's lists and its size-change rule, for QML. Takes the recorder state's `modes`
// (a list of VideoModeValue) and `selection` (a VideoModeValue or nothing) as they are published.
class ModeLists : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ModeLists(QObject* parent = nullptr) : QObject(parent) {}

    // The Resolution picker's options: one map {width, height, label} per size, largest first.
    Q_INVOKABLE QVariantList sizes(const QVariantList& modes) const;
    // The Frame rate picker's options: the modes of the selection's size (VideoModeValue each).
    Q_INVOKABLE QVariantList frameRates(const QVariantList& modes, const QVariant& selection) const;
    // Index of the selection's size among sizes(modes), or -1.
    Q_INVOKABLE int selectedSizeIndex(const QVariantList& modes, const QVariant& selection) const;
    // Index of the first entry of frameRates(modes, selection) equal to the selection, or -1.
    Q_INVOKABLE int selectedFrameRateIndex(const QVariantList& modes, const QVariant& selection) const;
    // The mode to choose when the size at `sizeIndex` of sizes(modes) is picked while `selection`
    // is shown; nothing (undefined) when there is none to choose.
    Q_INVOKABLE QVariant modeForSizeIndex(const QVariantList& modes, const QVariant& selection,
                                          int sizeIndex) const;
};

}  // namespace velvane::ui
