/*
 * Turns GStreamer caps into a list of camera formats, and a chosen format and rate back into a
 * caps string. formatsFromCaps drops the structures it cannot use and merges the rest by encoding
 * and size, with rates kept as exact fractions. frameRateRange expresses such a range as doubles
 * and durations, and rateOfDuration leads from a duration back to a fraction that capsForFormat
 * can take. In a raw format pixelFormats[i] belongs to rates[i]: formatsFromCaps builds that
 * pairing and capsForFormat relies on it.
 */
#include "platform/gst/capture/caps_formats.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {

namespace {

// Sizes allowed by one structure: its fixed size, or the standard sizes inside its size range.
std::vector<std::pair<std::int32_t, std::int32_t>> sizesOf(const GstStructure* s) {
    const GValue* width = gst_structure_get_value(s, "width");
    const GValue* height = gst_structure_get_value(s, "height");
    if (width == nullptr || height == nullptr) return {};
    if (G_VALUE_HOLDS_INT(width) && G_VALUE_HOLDS_INT(height)) {
        const int w = g_value_get_int(width);
        const int h = g_value_get_int(height);
        if (w <= 0 || h <= 0) return {};
        return {{w, h}};
    }
    // One side may be fixed while the other is a range, so each is tested by itself. Steps count
    // from the range's minimum: with 16 to 4096 in steps of 16, 1920 passes (1904 is a multiple of
    // 16) and 1080 does not (1064 leaves 8).
    const auto allows = [](const GValue* value, std::int32_t v) {
        if (G_VALUE_HOLDS_INT(value)) return g_value_get_int(value) == v;
        if (GST_VALUE_HOLDS_INT_RANGE(value)) {
            const int lo = gst_value_get_int_range_min(value);
            const int hi = gst_value_get_int_range_max(value);
            const int step = std::max(1, gst_value_get_int_range_step(value));
            return v >= lo && v <= hi && (v - lo) % step == 0;
        }
        return false;
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
    for (const auto& [w, h] : kStandardSizes) {
        if (allows(width, w) && allows(height, h)) sizes.emplace_back(w, h);
    }
    return sizes;
}

Fraction fractionOf(const GValue* value) {
    return {gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)};
}

// a < b for positive-denominator fractions, exactly.
bool lessThan(Fraction a, Fraction b) {
    // Cross-multiplied in 64 bits, so nothing is rounded or overflows: 30000/1001 is less than
    // 30/1 because 30000 * 1 < 30 * 1001 = 30030.
    return static_cast<std::int64_t>(a.num) * b.den < static_cast<std::int64_t>(b.num) * a.den;
}

// The structure's rate range, its open top capped; none when it offers no usable rate.
std::optional<RateRange> rateRangeOf(const GstStructure* s) {
    const Fraction cap{kHighestOfferedRate, 1};
    const GValue* rate = gst_structure_get_value(s, "framerate");
    RateRange range;
    if (rate == nullptr) {
        range = {{0, 1}, cap};  // the caps do not say: any rate
    } else if (GST_VALUE_HOLDS_FRACTION(rate)) {
        range.min = range.max = fractionOf(rate);
        if (range.min.num <= 0) return std::nullopt;  // 0/1: variable rate, nothing to fix
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
        range.min = fractionOf(gst_value_get_fraction_range_min(rate));
        range.max = fractionOf(gst_value_get_fraction_range_max(rate));
    } else {
        return std::nullopt;
    }
    // Has to come before the comparisons below, since lessThan holds only for positive
    // denominators. A minimum of 0 is accepted here, unlike a fixed rate of 0.
    if (range.min.den <= 0 || range.max.den <= 0 || range.min.num < 0) return std::nullopt;
    if (lessThan(cap, range.max)) range.max = cap;
    // Lowering the top to the cap can leave it below the minimum. This refuses a range, or a fixed
    // rate, that lies wholly above the cap.
    if (lessThan(range.max, range.min) || range.max.num <= 0) return std::nullopt;
    return range;
}

bool isGreyscale(const GstStructure* s) {
    const gchar* format = gst_structure_get_string(s, "format");
    if (format == nullptr) return false;
    const std::string_view f(format);
    return f == "GRAY8" || f == "GRAY16_LE" || f == "GRAY16_BE" || f == "GRAY10_LE32";
}

bool inSystemMemory(const GstCapsFeatures* features) {
    // Absent features mean plain system memory. Structures that demand another kind of memory,
    // such as GPU buffers, are passed over.
    return features == nullptr || gst_caps_features_is_any(features) ||
           gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
}

}  // namespace

std::vector<CameraFormat> formatsFromCaps(const GstCaps* caps) {
    if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps)) return {};
    // Normalising expands every list (pixel formats, rate lists) into structures of their own.
    const CapsRef normal = CapsRef::adopt(gst_caps_normalize(gst_caps_copy(caps)));

    std::vector<CameraFormat> raw;
    std::vector<CameraFormat> jpeg;
    const guint count = gst_caps_get_size(normal.get());
    for (guint i = 0; i < count; ++i) {
        if (!inSystemMemory(gst_caps_get_features(normal.get(), i))) continue;
        const GstStructure* s = gst_caps_get_structure(normal.get(), i);
        FrameEncoding encoding;
        if (gst_structure_has_name(s, "video/x-raw")) {
            if (isGreyscale(s)) continue;
            encoding = FrameEncoding::raw;
        } else if (gst_structure_has_name(s, "image/jpeg")) {
            encoding = FrameEncoding::jpeg;
        } else {
            continue;
        }
        const std::optional<RateRange> range = rateRangeOf(s);
        if (!range) continue;
        const gchar* pixelFormat = encoding == FrameEncoding::raw ? gst_structure_get_string(s, "format") : nullptr;
        auto& group = encoding == FrameEncoding::raw ? raw : jpeg;
        for (const auto& [w, h] : sizesOf(s)) {
            auto it = std::find_if(group.begin(), group.end(), [&](const CameraFormat& f) {
                return f.width == w && f.height == h;
            });
            if (it == group.end()) {
                group.push_back({w, h, encoding, {}});
                it = std::prev(group.end());
            }
            // A range already listed for this size is skipped together with its pixel format, so
            // the pixel format listed first for a range is the one kept.
            if (std::find(it->rates.begin(), it->rates.end(), *range) == it->rates.end()) {
                it->rates.push_back(*range);
                if (pixelFormat != nullptr) {
                    // Ranges that came without a pixel format added no entry, so the gap is filled
                    // with empty strings first. If the first range had none and the second has
                    // YUY2, the list becomes "", "YUY2" and index 1 still matches rates[1].
                    it->pixelFormats.resize(it->rates.size() - 1);
                    it->pixelFormats.emplace_back(pixelFormat);
                }
            }
        }
    }
    // Raw formats come before JPEG ones; within each group sizes keep the order in which the caps
    // first gave them.
    raw.insert(raw.end(), jpeg.begin(), jpeg.end());
    return raw;
}

std::vector<CameraFormat> formatsFromCaps(std::string_view text) {
    // The parser needs a terminated string, which a string_view does not guarantee.
    const std::string owned(text);
    const CapsRef caps = CapsRef::adopt(gst_caps_from_string(owned.c_str()));
    if (!caps) return {};
    return formatsFromCaps(caps.get());
}

FrameRateRange frameRateRange(const RateRange& range) {
    FrameRateRange out;
    out.minFrameRate = static_cast<double>(range.min.num) / range.min.den;
    out.maxFrameRate = static_cast<double>(range.max.num) / range.max.den;
    // Durations are the rates inverted, so the highest rate gives the shortest one: 30000/1001
    // becomes 1001/30000 s. A minimum rate of 0 has no inverse and gets the longest duration that
    // can be expressed.
    out.minFrameDuration = MediaTime{range.max.den, range.max.num};
    out.maxFrameDuration = range.min.num > 0 ? MediaTime{range.min.den, range.min.num}
                                             : MediaTime{std::numeric_limits<std::int64_t>::max(), 1};
    return out;
}

namespace {

bool contains(const RateRange& range, Fraction rate) {
    return !lessThan(rate, range.min) && !lessThan(range.max, rate);
}

}  // namespace

std::string capsForFormat(const CameraFormat& format, Fraction rate) {
    std::string caps = format.encoding == FrameEncoding::jpeg ? "image/jpeg" : "video/x-raw";
    if (format.encoding == FrameEncoding::raw) {
        // Names the pixel format of the first range that includes the rate, both ends counted.
        // When no range with a known pixel format fits, the field is left out and the caps accept
        // whichever one the source picks.
        for (std::size_t i = 0; i < format.rates.size() && i < format.pixelFormats.size(); ++i) {
            if (!format.pixelFormats[i].empty() && contains(format.rates[i], rate)) {
                caps += ", format=(string)" + format.pixelFormats[i];
                break;
            }
        }
    }
    caps += ", width=(int)" + std::to_string(format.width);
    caps += ", height=(int)" + std::to_string(format.height);
    caps += ", framerate=(fraction)" + std::to_string(rate.num) + "/" + std::to_string(rate.den);
    return caps;
}

Fraction rateOfDuration(MediaTime duration) {
    // The value becomes a 32-bit denominator, so larger ones are refused. 0/1 stands for no usable
    // rate, which is also what the open-ended duration from frameRateRange gives.
    if (duration.value <= 0 || duration.timescale <= 0 ||
        duration.value > std::numeric_limits<std::int32_t>::max()) {
        return {0, 1};
    }
    const auto value = static_cast<std::int32_t>(duration.value);
    // Reduced to lowest terms: 2002/60000 s has the divisor 2 and gives 30000/1001.
    const std::int32_t divisor = std::gcd(value, duration.timescale);
    return {duration.timescale / divisor, value / divisor};
}

}  // namespace velvane::platform::gst
