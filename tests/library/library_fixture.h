#pragma once

// What the screen tests need around the pages: a recorder with the application's clip list
// contract, recordings folders with files and real movies in them, and a catcher for the links the
// pages hand to the desktop.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <vector>

namespace velvane::library_test {

// Stands in for the recorder state: `clips` as ClipValue gadgets, newest first, re-read from the
// store of `documents` by reloadClips().
class TestRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString documents MEMBER documents_ NOTIFY documentsChanged)
    Q_PROPERTY(QVariantList clips READ clips NOTIFY clipsChanged)
    Q_PROPERTY(int reloads READ reloads NOTIFY clipsChanged)

public:
    using QObject::QObject;
    [[nodiscard]] QVariantList clips() const { return clips_; }
    [[nodiscard]] int reloads() const { return reloads_; }
    Q_INVOKABLE void reloadClips();

signals:
    void documentsChanged();
    void clipsChanged();

private:
    QString documents_;
    QVariantList clips_;
    int reloads_ = 0;
};

class LibraryFixture : public QObject {
    Q_OBJECT
    // The addresses handed to the desktop's opener, in the order it was run (read afresh each
    // time: the opener is a program of the test's own, first on PATH, that notes its argument).
    Q_PROPERTY(QStringList openedLinks READ openedLinks NOTIFY openedLinksChanged)
    // Where screenshots.qml saves its pictures: $VELVANE_SCREENSHOT_DIR.
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    explicit LibraryFixture(QObject* parent = nullptr);
    ~LibraryFixture() override;

    [[nodiscard]] QStringList openedLinks() const;
    [[nodiscard]] static QString screenshotDir() { return qEnvironmentVariable("VELVANE_SCREENSHOT_DIR"); }

    // A new, empty documents folder, removed when the tests end.
    Q_INVOKABLE QString newDocuments();
    // A file of `bytes` bytes (sparse) in the Recordings folder of `documents`; its path. Files
    // written one after another have creation dates in that order.
    Q_INVOKABLE QString writeClipFile(const QString& documents, const QString& name, qint64 bytes);
    // A real movie: `width` × `height` at 30 frames per second, `seconds` long, H.264 in
    // QuickTime, with an AAC sound track when `sound`; its path.
    Q_INVOKABLE QString recordMovie(const QString& documents, const QString& name, int seconds,
                                    int width = 320, int height = 240, bool sound = false);
    // The names of the files in the clip cache (the test's own), sorted.
    Q_INVOKABLE QStringList cacheEntries() const;
    // Empties the clip cache.
    Q_INVOKABLE void clearCache() const;
    // Writes a clockwise display rotation into the video track of a movie, as the recorder does;
    // false when the movie could not be changed.
    Q_INVOKABLE bool rotateMovie(const QString& path, int degrees) const;
    // Cuts a file down to its first `bytes` bytes.
    Q_INVOKABLE bool truncateFile(const QString& path, qint64 bytes) const;
    // True when both files can be read and hold the same bytes.
    Q_INVOKABLE bool sameContents(const QString& first, const QString& second) const;
    // The size of a file in bytes; -1 when there is none.
    Q_INVOKABLE qint64 fileSize(const QString& path) const;
    Q_INVOKABLE bool exists(const QString& path) const;
    // Makes a folder and the folders above it.
    Q_INVOKABLE bool makeFolder(const QString& path) const;
    // True when the file system reports when `path` was created (the list's order depends on it).
    Q_INVOKABLE bool hasCreationDate(const QString& path) const;
    Q_INVOKABLE bool removeFile(const QString& path) const;
    // Makes the Recordings folder refuse changes, so that deleting a clip in it fails; false when
    // this system does not allow it. Undone by releaseFolder and when the tests end.
    Q_INVOKABLE bool protectFolder(const QString& documents);
    Q_INVOKABLE void releaseFolder(const QString& documents);
    // Writes an Info.json with `entries` and points the application at it.
    Q_INVOKABLE void useInfoDictionary(const QVariantMap& entries);
    Q_INVOKABLE void clearOpenedLinks();
    // The status the desktop's opener exits with from now on: 0 when it opened the address; else it
    // fails as xdg-open does when nothing handles an address (a complaint on its error output).
    Q_INVOKABLE void setOpenerStatus(int status);
    // Counting of GStreamer objects (elements, pads, buses, messages, buffers...): starts a count,
    // and gives, per type name, how many more are alive now than at the start, with their sum
    // under "total" (negative when fewer). Needs GST_TRACERS=leaks in the environment; false and
    // an empty map without it.
    Q_INVOKABLE bool startGstObjectCount();
    Q_INVOKABLE QVariantMap gstObjectsSinceStart() const;
    // This process's resident memory in megabytes, and its number of threads.
    Q_INVOKABLE double residentMegabytes() const;
    // The names of the process's threads, sorted.
    Q_INVOKABLE QStringList threadNames() const;
    // Shows the screens' texts in `language` ("de", "fr"; "en" for the texts as written), as the
    // application's translations have them. False when there is no such translation.
    Q_INVOKABLE bool useLanguage(const QString& language);
    // The role assistive technology is told for `item` (a QAccessible::Role).
    Q_INVOKABLE int accessibleRole(QObject* item) const;

signals:
    void openedLinksChanged();

private:
    std::vector<std::unique_ptr<QTemporaryDir>> folders_;
    QStringList protected_;
    QTemporaryDir opener_;  // holds the opener program, what it was given, and its status
    bool counting_ = false;
    std::unique_ptr<QTranslator> translator_;  // the tracer refuses a second start (and keeps its lock)
};

}  // namespace velvane::library_test
