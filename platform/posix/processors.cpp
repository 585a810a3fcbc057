/*
 * Counts the processors in the calling thread's affinity mask; a failed query yields 1.
 */
#include "platform/posix/processors.h"

#include <sched.h>

#include <algorithm>

namespace velvane::platform {

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace velvane::platform
