#include "state/qml_values.h"

#include <QTimeZone>
#include <chrono>

namespace velvane::state {

QUrl ClipValue::url() const { return QUrl::fromLocalFile(path()); }

QDateTime ClipValue::date() const {
    if (clip_.date == recordings::kDistantPast) return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Floor, not truncation: a date before 1970 with a fraction of a millisecond stays before it.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(clip_.date.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), QTimeZone::utc());
}

void registerValueTypes() {
    qRegisterMetaType<VideoModeValue>("VideoModeValue");
    qRegisterMetaType<ClipValue>("ClipValue");
}

}  // namespace velvane::state
