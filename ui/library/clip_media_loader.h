#pragma once

// The recordings list's lazy look at its clips' movies: a row asks for its clip's picture, length
// and sound when it is made (only rows on screen are), the answer is read on a worker thread from
// the clip cache or, the first time, from the movie, and arrives on the row's thread. A row that goes
// before its answer arrives is never answered, and work not begun by then is dropped.

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <memory>

namespace velvane::recordings {

// The length and sound of one clip, or of all the parts of a recording together.
class ClipSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The clips' local paths; everything is read again when they change.
    Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY pathsChanged)
    // True once every path has been read and each has a length.
    Q_PROPERTY(bool known READ known NOTIFY summaryChanged)
    // The sum of the lengths in seconds; 0 while not known.
    Q_PROPERTY(double seconds READ seconds NOTIFY summaryChanged)
    // Some clip has sound (once known).
    Q_PROPERTY(bool sound READ sound NOTIFY summaryChanged)

public:
    using QObject::QObject;
    ~ClipSummary() override;

    [[nodiscard]] QStringList paths() const { return paths_; }
    void setPaths(const QStringList& paths);
    [[nodiscard]] bool known() const { return known_; }
    [[nodiscard]] double seconds() const { return seconds_; }
    [[nodiscard]] bool sound() const { return sound_; }

signals:
    void pathsChanged();
    void summaryChanged();

private:
    QStringList paths_;
    bool known_ = false;
    double seconds_ = 0;
    bool sound_ = false;
    // Set when the question is no longer wanted; the worker then skips it.
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A clip's picture from its first second, drawn to fill the item (cropped to its shape).
class ClipThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The corners' radius of the picture.
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY radiusChanged)

public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit ClipThumbnail(QQuickItem* parent = nullptr);
    ~ClipThumbnail() override;

    [[nodiscard]] QString path() const { return path_; }
    void setPath(const QString& path);
    [[nodiscard]] Status status() const { return status_; }
    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void statusChanged();
    void radiusChanged();

private:
    void setStatus(Status status);

    QString path_;
    qreal radius_ = 0;
    QImage picture_;
    Status status_ = Status::Failed;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace velvane::recordings
