#pragma once

// The application's information dictionary: an Info.json installed with the application, holding
// the settings chosen when it was built. It is read each time a value is asked for, never cached,
// so a changed file is seen the next time a page is drawn.

#include <QJsonObject>
#include <QString>
#include <optional>
#include <variant>

namespace velvane::privacy {

// Overrides every other place (tests and packagers point it at their own file).
inline constexpr const char* kInfoFileVariable = "VELVANE_INFO_JSON";

// The file used: $VELVANE_INFO_JSON when set; otherwise the first existing of Info.json next to
// the executable and <prefix>/share/velvane/Info.json beside the executable's bin folder, then the
// data folder of the install prefix the application was built for. Empty when none exists.
[[nodiscard]] QString infoDictionaryPath();

// The largest settings file read; anything larger is refused rather than read in part.
inline constexpr qint64 kInfoFileLimit = 64 * 1024;

// The dictionary in `path`, or why there is none ("does not exist", "is not a regular file", …).
// Only a regular file of at most kInfoFileLimit bytes is read, and nothing waits: the file is
// opened without blocking and checked before a byte is read, so a FIFO, a device such as
// /dev/zero or a socket is refused at once instead of holding up the page that asked.
[[nodiscard]] std::variant<QJsonObject, QString> readInfoFile(const QString& path);

// The dictionary in `path`; nullopt when readInfoFile finds none.
[[nodiscard]] std::optional<QJsonObject> readInfoDictionary(const QString& path);

// The application's dictionary, read now; an empty object when there is none.
[[nodiscard]] QJsonObject infoDictionary();

}  // namespace velvane::privacy
