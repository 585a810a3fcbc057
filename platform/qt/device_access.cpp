/*
 * Finds out whether device nodes can be used by opening them. probeDevices walks one directory,
 * keeps the names a predicate such as isVideoNode or isAlsaCaptureNode accepts, and folds the
 * errno values its opener returns into one DeviceAccess verdict.
 */
#include "platform/qt/device_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

namespace velvane::platform::qt {

namespace {

bool allDigits(std::string_view text) {
    // Without digits there is no number, so a bare "video" or "pcmCD0c" does not match.
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

}  // namespace

int openNode(const std::filesystem::path& node) {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

DeviceAccess probeDevices(const std::filesystem::path& directory,
                          const std::function<bool(std::string_view name)>& matches, const NodeOpener& open) {
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    if (error) return DeviceAccess::none;

    bool found = false;
    bool onlyRefusals = true;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (!matches(name)) continue;
        found = true;
        const int failure = open(it->path());
        // One node that opens settles the verdict, whatever the nodes before it answered.
        if (failure == 0) return DeviceAccess::opened;
        // A single EBUSY among several EACCES is enough to turn the verdict from refused into
        // unusable.
        if (failure != EACCES && failure != EPERM) onlyRefusals = false;
    }
    if (!found) return DeviceAccess::none;
    return onlyRefusals ? DeviceAccess::refused : DeviceAccess::unusable;
}

bool isVideoNode(std::string_view name) {
    constexpr std::string_view prefix = "video";
    return name.starts_with(prefix) && allDigits(name.substr(prefix.size()));
}

bool isAlsaCaptureNode(std::string_view name) {
    // pcmC<card>D<device>c
    if (!name.starts_with("pcmC") || !name.ends_with('c')) return false;
    // "pcmC0D0c" has 8 characters: skipping 4 and dropping the last leaves "0D0". The size is at
    // least 5 here, because "pcmC" alone does not end in a small c.
    const std::string_view middle = name.substr(4, name.size() - 5);
    const std::size_t d = middle.find('D');
    if (d == std::string_view::npos) return false;
    return allDigits(middle.substr(0, d)) && allDigits(middle.substr(d + 1));
}

}  // namespace velvane::platform::qt
