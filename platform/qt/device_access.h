#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace velvane::platform::qt {

// What opening a group of device nodes (the cameras under /dev, the sound cards' capture nodes)
// tells about access to them.
enum class DeviceAccess {
    none,      // no such node
    opened,    // at least one node opened
    refused,   // every node refused us: EACCES or EPERM
    unusable,  // no node opened, but not every failure was a refusal (busy, gone, ...)
};

// Opens the node and closes it again; returns 0 when it opened, else the errno of the failure.
using NodeOpener = std::function<int(const std::filesystem::path& node)>;

// Read-write, non-blocking, as a capture element opens it.
[[nodiscard]] int openNode(const std::filesystem::path& node);

// Tries every entry of `directory` whose name `matches` accepts.
[[nodiscard]] DeviceAccess probeDevices(const std::filesystem::path& directory,
                                        const std::function<bool(std::string_view name)>& matches,
                                        const NodeOpener& open = openNode);

// "video0", "video12": the V4L2 capture nodes.
[[nodiscard]] bool isVideoNode(std::string_view name);
// "pcmC0D0c": an ALSA capture node (playback nodes end in 'p').
[[nodiscard]] bool isAlsaCaptureNode(std::string_view name);

}  // namespace velvane::platform::qt
