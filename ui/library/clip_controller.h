#pragma once

// What the clip detail view does to a clip's file: delete it, save a copy of it elsewhere, or hand
// it to another application. Main thread only; every operation is synchronous and answers at once.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velvane::recordings {

// Copies `source` to `destination` without touching `source`: the copy is written under a
// temporary name beside `destination` and renamed over it only when complete, so an existing file
// there is replaced whole or not at all. Refuses a destination that is the source itself.
// Returns false when nothing was saved.
[[nodiscard]] bool saveCopy(const QString& source, const QString& destination);

class ClipController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // Removes the clip's file (the clip store's deletion). False when it could not be removed;
    // the file is then left as it was.
    Q_INVOKABLE bool deleteClip(const QString& path) const;

    // Saves a copy of the clip at `destination` (a local file URL, as a file dialog gives it).
    Q_INVOKABLE bool saveCopy(const QString& path, const QUrl& destination) const;

    // Hands the file to the desktop's handler for its type; no shell is involved.
    Q_INVOKABLE bool openWith(const QString& path) const;

    // Saves a copy of the clip as `name` in `folder` (a local file URL). False for a name that is
    // empty, "." or "..", or holds a slash, as well as when nothing could be saved.
    Q_INVOKABLE bool saveCopyInto(const QString& path, const QUrl& folder, const QString& name) const;

    // True when `folder` (a local file URL) holds an entry called `name`.
    Q_INVOKABLE bool existsIn(const QUrl& folder, const QString& name) const;

    // A file name for the copy: the clip's own name.
    Q_INVOKABLE QString fileName(const QString& path) const;

    // Where a copy goes unless the user picks another folder: the user's videos folder when it
    // exists, else the home folder. A local file URL.
    Q_INVOKABLE QUrl defaultSaveFolder() const;
};

}  // namespace velvane::recordings
