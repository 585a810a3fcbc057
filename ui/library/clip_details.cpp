/*
 * Turns each change of path into one background read: the old text is cleared at once, loading
 * goes up, and the answer fills in the text before loading drops.
 */
#include "ui/library/clip_details.h"

#include <QLocale>

#include "recordings/media/video_details.h"
#include "ui/library/property_update.h"

namespace velvane::recordings {

void ClipDetails::setPath(const QString& path) {
    if (!updateProperty(this, path_, path, &ClipDetails::pathChanged)) return;
    setText(QString());

    // Counted up even for an empty path, so that clearing the path also outdates a read still
    // running.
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

void ClipDetails::setText(const QString& text) { updateProperty(this, text_, text, &ClipDetails::textChanged); }

void ClipDetails::setLoading(bool loading) { updateProperty(this, loading_, loading, &ClipDetails::loadingChanged); }

}  // namespace velvane::recordings
