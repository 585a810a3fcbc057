#include "ui/library/clip_details.h"

#include <QLocale>

#include "recordings/media/video_details.h"

namespace velvane::recordings {

void ClipDetails::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    emit pathChanged();
    setText(QString());

    const quint64 generation = ++generation_;
    setLoading(!path_.isEmpty());
    if (path_.isEmpty()) return;
    // Answered on this object's thread; never answered once this object is gone.
    loadDetailsText(path_, QLocale(), this, [this, generation](std::optional<QString> text) {
        if (generation != generation_) return;
        setText(text.value_or(QString()));
        setLoading(false);
    });
}

void ClipDetails::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
}

void ClipDetails::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
}

}  // namespace velvane::recordings
