#pragma once

#include <functional>

#include "platform/capture.h"

namespace velvane::platform {

// Flushes a file's (or a folder's) data to the disk.
OptionalError syncFile(const std::filesystem::path& path);

// The real file manager; errors carry the system's own text. A move is durable: the file's data, then
// its new name (the folder) are synced to the disk, and a failed sync is the move's error. A move whose
// new name could not be synced goes back to its old name, so that nothing is taken for saved that the
// disk may not hold under that name.
class LocalFileManager final : public FileManager {
public:
    // How a file or folder is synced; tests hand in one that fails.
    using Sync = std::function<OptionalError(const std::filesystem::path&)>;

    explicit LocalFileManager(Sync sync = syncFile) : sync_(std::move(sync)) {}

    OptionalError moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
    OptionalError removeItem(const std::filesystem::path& path) override;

private:
    Sync sync_;
};

// Error value for a failed system call or filesystem operation.
Error fileError(const std::error_code& code, const std::filesystem::path& path);

// The file an error of creating one was about, and the system's reason, kept in its user
// information so that a caller that knows the file by another name can say it in its own words.
inline constexpr const char* kCreatedFileKey = "velvane.file.created";
inline constexpr const char* kFileReasonKey = "velvane.file.reason";

// Error value for a file that could not be created.
Error fileCreationError(const std::error_code& code, const std::filesystem::path& path);

}  // namespace velvane::platform
