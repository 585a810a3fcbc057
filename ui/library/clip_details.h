#pragma once

// The clip detail view's summary line, read from the movie in the background: empty until every
// value has been read, and empty for good when the movie cannot be read or has no video.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::recordings {

class ClipDetails : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // True while the movie is being read.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The movie's local path; the line is read again whenever it changes.
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QString path() const { return path_; }
    void setPath(const QString& path);
    [[nodiscard]] QString text() const { return text_; }
    [[nodiscard]] bool loading() const { return loading_; }

signals:
    void pathChanged();
    void textChanged();
    void loadingChanged();

private:
    void setText(const QString& text);
    void setLoading(bool loading);

    QString path_;
    QString text_;
    bool loading_ = false;
    // Counts the reads asked for; an answer for an earlier path carries an older number and is
    // dropped.
    quint64 generation_ = 0;
};

}  // namespace velvane::recordings
