/*
 * Turns the flat list of clips from QML into one map per recording. Both methods unpack the
 * values, let groupParts() do the grouping and pack the result again; nothing is kept between
 * calls, so the answer always reflects the list passed in.
 */
#include "ui/library/clip_groups.h"

#include <QStringList>
#include <vector>

#include "recordings/clip_store.h"
#include "state/qml_values.h"

namespace velvane::recordings {

namespace {

std::vector<Clip> fromQml(const QVariantList& clips) {
    std::vector<Clip> list;
    list.reserve(static_cast<std::size_t>(clips.size()));
    for (const QVariant& value : clips) {
        // Values of another type are skipped without notice.
        if (value.canConvert<state::ClipValue>()) list.push_back(value.value<state::ClipValue>().clip());
    }
    return list;
}

QVariantMap toQml(const RecordingParts& recording) {
    QVariantList parts;
    QStringList paths;
    for (const Clip& part : recording.parts) {
        const state::ClipValue value(part);
        parts.append(QVariant::fromValue(value));
        paths.append(value.path());
    }
    // Needs at least one part, as front() has no meaning on an empty list.
    return {{QStringLiteral("clip"), parts.front()},
            {QStringLiteral("parts"), parts},
            {QStringLiteral("paths"), paths},
            {QStringLiteral("bytes"), QVariant::fromValue<qint64>(recording.bytes())},
            {QStringLiteral("recording"), QString::fromStdString(recording.first().recording)}};
}

}  // namespace

QVariantList ClipGroups::entries(const QVariantList& clips) const {
    QVariantList list;
    // The store's own order of the clips: the recorder keeps them newest first.
    for (const RecordingParts& recording : groupParts(fromQml(clips))) list.append(toQml(recording));
    return list;
}

QVariantMap ClipGroups::entry(const QVariantList& clips, const QString& recording) const {
    // Recordings in a single movie all carry an empty identifier, so searching for one would
    // return whichever of them came first.
    if (recording.isEmpty()) return {};
    const std::string wanted = recording.toStdString();
    for (const RecordingParts& group : groupParts(fromQml(clips))) {
        if (group.first().recording == wanted) return toQml(group);
    }
    return {};
}

}  // namespace velvane::recordings
