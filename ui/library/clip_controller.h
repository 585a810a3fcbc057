#pragma once

// What the clip detail view does to a clip's file: delete it, save a copy of it elsewhere, or hand
// it to another application. Main thread only; every operation is synchronous and answers at once.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "platform/qt/link_opener.h"

namespace velvane::recordings {

// Copies `source` to `destination` without touching `source`: the copy is written under a
// temporary name beside `destination` and renamed over it only when complete, so an existing file
// there is replaced whole or not at all. Refuses a destination that is the source itself.
// Returns false when nothing was saved, with the reason in `why` (translated, for the user).
[[nodiscard]] bool saveCopy(const QString& source, const QString& destination, QString* why = nullptr);

// The name a copy is saved under, from what the user typed: without the spaces around it, and
// with ".mov" added when it does not end so already (a QuickTime movie keeps its extension).
// Empty for an empty entry.
[[nodiscard]] QString copyName(const QString& typed);

// Why `typed` cannot name a file in a folder (translated), or empty when it can, or when nothing
// is typed yet.
[[nodiscard]] QString nameProblem(const QString& typed);

// A name for the copy that says when the clip was recorded, in a form every file system takes:
// "Velvane 2027-01-02 21.55.57.mov" (local time).
[[nodiscard]] QString proposedCopyName(const QDateTime& date);

class ClipController : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ClipController(QObject* parent = nullptr);
    // With `opener` in place of the desktop's own.
    ClipController(std::unique_ptr<platform::qt::LinkOpener> opener, QObject* parent = nullptr);
    ~ClipController() override;

    // Removes the clip's file (the clip store's deletion). False when it could not be removed;
    // the file is then left as it was.
    Q_INVOKABLE bool deleteClip(const QString& path) const;

    // Removes every one of the files (the parts of a recording): each is tried, whatever became of
    // the others. False when any could not be removed.
    Q_INVOKABLE bool deleteClips(const QStringList& paths) const;

    // Saves a copy of the clip at `destination` (a local file URL, as a file dialog gives it).
    // Empty when saved; otherwise why not, for the user.
    Q_INVOKABLE QString saveCopy(const QString& path, const QUrl& destination) const;

    // Hands the file to the desktop's handler for its type; no shell is involved. False at once
    // when there is no such file; otherwise openFailed() follows, later, when nothing opened it.
    Q_INVOKABLE bool openWith(const QString& path);

    // Saves a copy of the clip as `name` in `folder` (a local file URL). Empty when saved, and the
    // folder is then the one the next copy starts in; otherwise why not, for the user (a name
    // with a problem, see nameProblem, is refused).
    Q_INVOKABLE QString saveCopyInto(const QString& path, const QUrl& folder, const QString& name) const;

    // True when `folder` (a local file URL) holds an entry called `name`.
    Q_INVOKABLE bool existsIn(const QUrl& folder, const QString& name) const;

    Q_INVOKABLE QString copyName(const QString& typed) const { return recordings::copyName(typed); }
    Q_INVOKABLE QString nameProblem(const QString& typed) const { return recordings::nameProblem(typed); }
    Q_INVOKABLE QString proposedName(const QDateTime& date) const { return recordings::proposedCopyName(date); }

    // Where a copy goes unless the user picks another folder: the folder the last copy went to
    // while it exists, else the user's videos folder when it exists, else the home folder. A local
    // file URL.
    Q_INVOKABLE QUrl defaultSaveFolder() const;

    // The file a copy named `name` (as typed) gets in `folder`: a local file URL.
    Q_INVOKABLE QUrl fileIn(const QUrl& folder, const QString& name) const;

    // A saved copy's place as the user reads it: the file's path, with "~" for the home folder.
    Q_INVOKABLE QString shownPath(const QUrl& file) const;

signals:
    // No application took the file handed over by openWith().
    void openFailed(const QString& path);

private:
    std::unique_ptr<platform::qt::LinkOpener> opener_;
};

}  // namespace velvane::recordings
