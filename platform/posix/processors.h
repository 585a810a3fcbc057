#pragma once

namespace velvane::platform {

// The processors this process may run on (its affinity), as x264 and libav count them; at least 1.
[[nodiscard]] int usableProcessors();

}  // namespace velvane::platform
