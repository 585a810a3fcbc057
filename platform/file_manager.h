#pragma once

#include "platform/capture.h"

namespace velvane::platform {

// The real file manager (std::filesystem); errors carry the system's own text.
class LocalFileManager final : public FileManager {
public:
    OptionalError moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    OptionalError removeItem(const std::filesystem::path& path) override;
};

// Error value for a failed system call or filesystem operation.
Error fileError(const std::error_code& code, const std::filesystem::path& path);

}  // namespace velvane::platform
