// The serial queue with a worker thread of its own: order of plain and delayed tasks, and what
// happens to delayed tasks when the queue goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "platform/thread_queue.h"

using velvane::platform::ThreadSerialQueue;
using namespace std::chrono_literals;

TEST(ThreadSerialQueue, DelayedTasksRunWhenDueInDeadlineOrderBehindQueuedOnes) {
    ThreadSerialQueue queue("test.queue");
    std::mutex mutex;
    std::vector<char> order;
    std::promise<void> last;
    // The tasks run on the queue's worker while the test reads the vector on its own thread, hence
    // the lock.
    auto note = [&](char name) {
        std::lock_guard lock(mutex);
        order.push_back(name);
    };
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranLater{};
    queue.async([&] { note('a'); });
    // Queued before the 100 ms task, so running in order of submission would put 'd' ahead of 'c'.
    queue.asyncAfter(300ms, [&] {
        note('d');
        // Must be written before set_value: the wait on the future is what makes this write
        // visible to the test thread.
        ranLater = std::chrono::steady_clock::now();
        last.set_value();
    });
    queue.asyncAfter(100ms, [&] { note('c'); });
    queue.async([&] { note('b'); });
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c', 'd'}));
    EXPECT_GE(ranLater - start, 300ms) << "never before its time";
}

TEST(ThreadSerialQueue, DelayedTasksStillPendingAreDroppedWithTheQueue) {
    std::atomic<bool> ran{false};
    {
        ThreadSerialQueue queue("test.queue");
        queue.asyncAfter(1h, [&] { ran = true; });
        // Once this task has run, the worker is known to be up with the one-hour task still
        // pending, so the destructor meets exactly that state.
        std::promise<void> idle;
        queue.async([&] { idle.set_value(); });
        ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    }  // joins the worker
    EXPECT_FALSE(ran.load());
}
