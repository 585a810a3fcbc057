#pragma once

// The rule that decides whether a web address from the information dictionary may be offered as a
// link: only text holding an "https" address (scheme written exactly so) with a host.

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace velvane::privacy {

inline constexpr const char* kPrivacyPolicyURLKey = "VelvanePrivacyPolicyURL";
inline constexpr const char* kSupportURLKey = "VelvaneSupportURL";

// The address stored under `key` in `info`, exactly as written there, or nullopt when it is
// missing, not text, not a URL, not "https" (case-sensitive, as written), or has no host.
[[nodiscard]] std::optional<QString> supportWebsite(const QJsonObject& info, const QString& key);

// The same rule over the application's information dictionary, read now.
[[nodiscard]] std::optional<QString> supportWebsite(const QString& key);

// The "mailto:" address for `email`, or nullopt when the text does not form a valid URL.
[[nodiscard]] std::optional<QString> mailtoAddress(const QString& email);

// The link text in the form handed to the desktop: parsed strictly, nothing fixed up.
[[nodiscard]] QUrl linkURL(const QString& address);

}  // namespace velvane::privacy
