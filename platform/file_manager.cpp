/*
 * Moves and removes files through the non-throwing std::filesystem calls and turns a failing
 * std::error_code into an Error value. An empty result means success; fileError words the failures
 * of both operations, fileCreationError those of creating a file.
 */
#include "platform/file_manager.h"

#include <system_error>

namespace velvane::platform {

Error fileError(const std::error_code& code, const std::filesystem::path& path) {
    Error error;
    error.domain = kFileErrorDomain;
    error.code = code.value();
    error.description = "“" + path.filename().string() + "” couldn’t be changed: " + code.message() + ".";
    return error;
}

Error fileCreationError(const std::error_code& code, const std::filesystem::path& path) {
    Error error;
    error.domain = kFileErrorDomain;
    error.code = code.value();
    error.description = "“" + path.string() + "” couldn’t be created: " + code.message() + ".";
    error.userInfo[kCreatedFileKey] = path.string();
    error.userInfo[kFileReasonKey] = code.message();
    return error;
}

OptionalError LocalFileManager::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // Never replace an existing file: a clash must not destroy a recording.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
        // The status is that of the entry itself, so even a dangling link at the destination
        // counts as a clash.
        return fileError(std::make_error_code(std::errc::file_exists), to);
    }
    std::filesystem::rename(from, to, ec);
    // A successful rename clears ec, so a not-found code left by the check above does not count as
    // a failure.
    if (ec) return fileError(ec, from);
    return std::nullopt;
}

OptionalError LocalFileManager::removeItem(const std::filesystem::path& path) {
    std::error_code ec;
    // Removes the entry itself: a symbolic link is removed, not its target.
    const bool removed = std::filesystem::remove(path, ec);
    if (ec) return fileError(ec, path);
    // A missing path makes remove return false without setting ec.
    if (!removed) return fileError(std::make_error_code(std::errc::no_such_file_or_directory), path);
    return std::nullopt;
}

}  // namespace velvane::platform
