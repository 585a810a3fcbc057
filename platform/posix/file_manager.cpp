#include "platform/posix/file_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/posix/file_descriptor.h"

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

OptionalError syncFile(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0) return fileError(std::error_code(errno, std::generic_category()), path);
    return std::nullopt;
}

namespace {

// Renames without ever replacing a file: a clash must not destroy a recording. The check and the
// rename are one step where the file system can do that; elsewhere the check comes first.
OptionalError renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    const int error = errno;
    if (error == EEXIST) return fileError(std::make_error_code(std::errc::file_exists), to);
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return fileError(std::error_code(error, std::generic_category()), from);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
        return fileError(std::make_error_code(std::errc::file_exists), to);
    }
    std::filesystem::rename(from, to, ec);
    if (ec) return fileError(ec, from);
    return std::nullopt;
}

}  // namespace

OptionalError LocalFileManager::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The data reaches the disk before the new name does: after a power cut a clip under its finished
    // name is whole.
    if (auto error = sync_(from)) return error;
    if (auto error = renameWithoutReplacing(from, to)) return error;
    // And the new name itself is on the disk once the folder is. If that cannot be made sure of, the
    // file takes its old name again (which the next start recovers) and the sync's error is the move's.
    if (auto error = sync_(to.parent_path())) {
        (void)renameWithoutReplacing(to, from);
        return error;
    }
    return std::nullopt;
}

OptionalError LocalFileManager::removeItem(const std::filesystem::path& path) {
    std::error_code ec;
    // Removes the entry itself: a symbolic link is removed, not its target.
    const bool removed = std::filesystem::remove(path, ec);
    if (ec) return fileError(ec, path);
    if (!removed) return fileError(std::make_error_code(std::errc::no_such_file_or_directory), path);
    return std::nullopt;
}

}  // namespace velvane::platform
