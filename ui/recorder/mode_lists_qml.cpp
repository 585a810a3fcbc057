/*
 * Translates between QML's variants and the engine's types around the plain functions of
 * mode_lists.h. Each method unpacks its arguments, lets those functions decide and wraps the
 * result. Nothing is stored between calls, so an index means something only together with the mode
 * list it was computed from. Without a usable selection the answer is an empty list, -1 or an
 * invalid variant.
 */
#include "ui/recorder/mode_lists_qml.h"

#include <QVariantMap>
#include <optional>
#include <vector>

#include "state/qml_values.h"
#include "ui/recorder/mode_lists.h"

namespace velvane::ui {

using engine::VideoMode;
using engine::VideoSize;
using state::VideoModeValue;

namespace {

std::vector<VideoMode> toModes(const QVariantList& list) {
    std::vector<VideoMode> modes;
    modes.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& item : list) {
        // Entries of another type are dropped, so the result can be shorter than the list passed
        // in.
        if (item.canConvert<VideoModeValue>()) modes.push_back(item.value<VideoModeValue>().mode());
    }
    return modes;
}

std::optional<VideoMode> toMode(const QVariant& value) {
    // An undefined value from QML arrives as an invalid variant; it, null and foreign types all
    // count as no selection.
    if (!value.isValid() || value.isNull() || !value.canConvert<VideoModeValue>()) return std::nullopt;
    return value.value<VideoModeValue>().mode();
}

}  // namespace

QVariantList ModeLists::sizes(const QVariantList& modes) const {
    QVariantList result;
    for (const VideoSize& size : sizeList(toModes(modes))) {
        result.append(QVariantMap{{QStringLiteral("width"), size.width},
                                  {QStringLiteral("height"), size.height},
                                  {QStringLiteral("label"), QString::fromStdString(size.label())}});
    }
    return result;
}

QVariantList ModeLists::frameRates(const QVariantList& modes, const QVariant& selection) const {
    QVariantList result;
    const std::optional<VideoMode> selected = toMode(selection);
    if (!selected) return result;
    // Keeps the order of frameRateList(), which selectedFrameRateIndex() also searches, so its
    // index fits this list.
    for (const VideoMode& mode : frameRateList(toModes(modes), selected->size)) {
        result.append(QVariant::fromValue(VideoModeValue(mode)));
    }
    return result;
}

int ModeLists::selectedSizeIndex(const QVariantList& modes, const QVariant& selection) const {
    const std::optional<VideoMode> selected = toMode(selection);
    if (!selected) return -1;
    const std::vector<VideoSize> all = sizeList(toModes(modes));
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Sizes are distinct in this list, so at most one entry can match.
        if (all[i] == selected->size) return static_cast<int>(i);
    }
    return -1;
}

int ModeLists::selectedFrameRateIndex(const QVariantList& modes, const QVariant& selection) const {
    const std::optional<VideoMode> selected = toMode(selection);
    if (!selected) return -1;
    const std::vector<VideoMode> rates = frameRateList(toModes(modes), selected->size);
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // Compares whole modes, not just the rate, and stops at the first match.
        if (rates[i] == *selected) return static_cast<int>(i);
    }
    return -1;
}

QVariant ModeLists::modeForSizeIndex(const QVariantList& modes, const QVariant& selection,
                                     int sizeIndex) const {
    const std::optional<VideoMode> selected = toMode(selection);
    if (!selected) return {};
    const std::vector<VideoMode> all = toModes(modes);
    const std::vector<VideoSize> sizes = sizeList(all);
    // With three sizes, 0 to 2 are accepted; -1, as from a picker without a choice, and 3 give
    // nothing.
    if (sizeIndex < 0 || static_cast<std::size_t>(sizeIndex) >= sizes.size()) return {};
    const std::optional<VideoMode> chosen =
        modeForSize(all, sizes[static_cast<std::size_t>(sizeIndex)], selected->fps);
    // The size came from the same modes, so a mode is expected here; the test guards the
    // dereference below.
    if (!chosen) return {};
    return QVariant::fromValue(VideoModeValue(*chosen));
}

}  // namespace velvane::ui
