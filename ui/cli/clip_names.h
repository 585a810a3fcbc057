#pragma once

// File names as the command line prints them, so that what is printed names the file: names may
// hold any byte but '/' and NUL, including newlines and bytes that are not UTF-8.

#include <QJsonObject>
#include <QString>
#include <string_view>

namespace velvane::cli {

// For text output: valid UTF-8 is kept except control characters; a backslash becomes "\\",
// newline "\n", tab "\t", carriage return "\r", and every other control character and every byte
// that is not part of valid UTF-8 becomes "\xNN" per byte. Undoing the escapes gives the exact
// bytes back, and the result never spans lines.
[[nodiscard]] QString printableName(std::string_view bytes);

// True when `bytes` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool isUtf8(std::string_view bytes);

// For JSON output: "path" holds the name when it is UTF-8 (JSON escapes what needs it); otherwise
// "path" is null and "path_bytes" holds the name's exact bytes in base64.
void insertPath(QJsonObject& object, std::string_view bytes);

}  // namespace velvane::cli
