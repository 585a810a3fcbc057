#include "platform/posix/periodic_data_sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace velvane::platform {

// Shared by the owner and the thread, so that a thread outliving its owner (a stalled disk) still
// has what it touches.
struct PeriodicDataSync::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool stopped = false;
    int fd = -1;        // guarded by mutex; the one the thread syncs
    int previous = -1;  // a file followed before: synced once more, then closed
    std::atomic<std::uint64_t> syncs{0};

    ~Shared() {
        if (fd >= 0) ::close(fd);
        if (previous >= 0) ::close(previous);
    }
};

namespace {

void syncOnce(int fd, std::atomic<std::uint64_t>& syncs) {
    // Data, and the size when it grew: enough for what was written to be read back after a cut.
    if (fd >= 0 && ::fdatasync(fd) == 0) ++syncs;
}

}  // namespace

PeriodicDataSync::PeriodicDataSync(std::chrono::milliseconds interval) : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_, interval] {
        ::pthread_setname_np(::pthread_self(), "data sync");  // as traces and top show it
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait_for(lock, interval, [&] { return shared->stopping || shared->previous >= 0; });
            if (shared->stopping) break;
            const int previous = std::exchange(shared->previous, -1);
            const int fd = ::dup(shared->fd);  // the descriptor may be replaced while the disk works
            lock.unlock();
            if (previous >= 0) {
                syncOnce(previous, shared->syncs);
                ::close(previous);
            }
            syncOnce(fd, shared->syncs);
            if (fd >= 0) ::close(fd);
            lock.lock();
        }
        shared->stopped = true;
        shared->changed.notify_all();
    }).detach();
}

PeriodicDataSync::~PeriodicDataSync() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    // Bounded: a sync that hangs on a dead disk keeps only its own thread.
    (void)shared_->changed.wait_for(lock, kStopBound, [&] { return shared_->stopped; });
}

void PeriodicDataSync::follow(int fd) {
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    std::lock_guard lock(shared_->mutex);
    if (shared_->previous >= 0) ::close(shared_->previous);
    shared_->previous = std::exchange(shared_->fd, copy);
    shared_->changed.notify_all();
}

std::uint64_t PeriodicDataSync::syncs() const { return shared_->syncs.load(); }

}  // namespace velvane::platform
