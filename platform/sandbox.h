#pragma once

#include <filesystem>
#include <system_error>

namespace velvane::platform {

// The marker Flatpak puts at the root of every sandbox it runs an application in. Inside one,
// cameras come only through the desktop portal and system services through portals.
inline const std::filesystem::path kSandboxMarker = "/.flatpak-info";

[[nodiscard]] inline bool runsSandboxed(const std::filesystem::path& marker = kSandboxMarker) {
    std::error_code error;
    return std::filesystem::exists(marker, error);
}

}  // namespace velvane::platform
