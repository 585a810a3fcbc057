#pragma once

// The recordings list's entries: the parts of one recording together as one entry, as the clip
// store groups them, for QML.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velvane::recordings {

class ClipGroups : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // One map per recording, newest first, from the recorder's `clips` (ClipValue each):
    //   clip     the first part (or the clip itself), whose date the entry shows
    //   parts    every part in order (ClipValue each); one for a recording in one movie
    //   paths    their local paths, in the same order
    //   bytes    the parts' sizes together
    //   recording  the shared identifier; empty for a recording in one movie
    Q_INVOKABLE QVariantList entries(const QVariantList& clips) const;

    // The entry of `recording` among entries(clips); an empty map when none of its parts is left.
    Q_INVOKABLE QVariantMap entry(const QVariantList& clips, const QString& recording) const;
};

}  // namespace velvane::recordings
