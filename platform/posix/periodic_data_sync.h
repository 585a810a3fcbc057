#pragma once

// Forces what a recording has written to the disk at least once a `interval` while it is written, so
// that a power cut (a phone whose battery dies) loses at most about that much. The kernel alone
// writes dirty pages back only after 30 s. One thread of its own does the syncs: the streaming
// threads that write the file never wait for the disk here.
//
// Threads: construct, follow() and destroy on one controlling thread at a time (the branch's
// creator, or the muxer's thread that opens the next part); the syncs run on the object's own thread.

#include <chrono>
#include <cstdint>
#include <memory>

namespace velvane::platform {

class PeriodicDataSync {
public:
    explicit PeriodicDataSync(std::chrono::milliseconds interval);
    // Stops the thread: it waits up to `kStopBound` for a sync under way; a disk stalled longer is
    // left to the thread, which ends (and closes its descriptor) once the sync returns.
    ~PeriodicDataSync();
    PeriodicDataSync(const PeriodicDataSync&) = delete;
    PeriodicDataSync& operator=(const PeriodicDataSync&) = delete;

    // From now on the file open as `fd` is the one synced (a duplicate of the descriptor is kept, so
    // the caller's may close). A file followed before is synced one last time first.
    void follow(int fd);

    // Syncs made so far.
    [[nodiscard]] std::uint64_t syncs() const;

    static constexpr std::chrono::milliseconds kStopBound{2000};

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace velvane::platform
