/*
 * Makes file names printable without losing a byte of them, either as escaped text or as JSON
 * members. One decoder decides what counts as UTF-8 for both forms: a name that fails it goes out
 * as base64 in JSON, and with its bad bytes in hex in text. Names come in as raw bytes, because a
 * conversion to QString beforehand would already have replaced the invalid ones.
 */
#include "ui/cli/clip_names.h"

#include <QByteArray>
#include <QJsonValue>
#include <cstdint>

namespace velvane::cli {

namespace {

// The length of the valid UTF-8 sequence starting at `i` and its code point, or 0 when the byte
// there does not start one.
std::size_t sequenceAt(std::string_view bytes, std::size_t i, char32_t& codePoint) {
    // `i` must lie inside `bytes`. `codePoint` may hold a partial value when 0 is returned, so
    // callers test the length first.
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // The bit patterns alone would accept a longer spelling of a short character: C0 AF decodes to
    // 0x2F, below the two-byte minimum of 0x80, and is refused here.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

QString hexByte(std::uint8_t byte) { return QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')); }

}  // namespace

bool isUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = sequenceAt(bytes, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

QString printableName(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    // Printable text is taken over in runs, one conversion for each rather than for each character.
    std::size_t run = 0;  // where the printable text not yet taken over starts
    const auto takeRun = [&](std::size_t end) {
        if (end > run) out += QString::fromUtf8(bytes.data() + run, static_cast<qsizetype>(end - run));
    };
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = sequenceAt(bytes, i, c);
        if (length != 0 && c != U'\\' && !isControl(c)) {
            i += length;
            continue;
        }
        // The pending text goes out before the escape, which keeps the name's order.
        takeRun(i);
        if (length == 0) {
            out += hexByte(static_cast<std::uint8_t>(bytes[i]));
            // Only one byte is given up, so decoding can resume inside a broken sequence: E2 82 41
            // prints as \xe2\x82A.
            i += 1;
        } else {
            if (c == U'\\') {
                out += QStringLiteral("\\\\");
            } else if (c == U'\n') {
                out += QStringLiteral("\\n");
            } else if (c == U'\t') {
                out += QStringLiteral("\\t");
            } else if (c == U'\r') {
                out += QStringLiteral("\\r");
            } else {
                // Written byte by byte, not as a code point, so that undoing the escapes restores
                // the name: U+0085 is C2 85 and prints as \xc2\x85.
                for (std::size_t k = 0; k < length; ++k) out += hexByte(static_cast<std::uint8_t>(bytes[i + k]));
            }
            i += length;
        }
        run = i;
    }
    takeRun(bytes.size());
    return out;
}

void insertPath(QJsonObject& object, std::string_view bytes) {
    if (isUtf8(bytes)) {
        object.insert(QStringLiteral("path"), QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return;
    }
    object.insert(QStringLiteral("path"), QJsonValue::Null);
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    object.insert(QStringLiteral("path_bytes"), QString::fromLatin1(raw.toBase64()));
}

}  // namespace velvane::cli
