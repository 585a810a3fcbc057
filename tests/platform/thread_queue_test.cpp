// The serial queue with a worker thread of its own: order of plain and delayed tasks, what happens
// to delayed tasks when the queue goes away, and waiting for work with sync.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/thread_queue.h"

using velvane::platform::ThreadSerialQueue;
using namespace std::chrono_literals;

TEST(ThreadSerialQueue, DelayedTasksRunWhenDueInDeadlineOrderBehindQueuedOnes) {
    ThreadSerialQueue queue("test.queue");
    std::mutex mutex;
    std::vector<char> order;
    std::promise<void> last;
    auto note = [&](char name) {
        std::lock_guard lock(mutex);
        order.push_back(name);
    };
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranLater{};
    queue.async([&] { note('a'); });
    queue.asyncAfter(300ms, [&] {
        note('d');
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
        std::promise<void> idle;
        queue.async([&] { idle.set_value(); });
        ASSERT_EQ(idle.get_future().wait_for(10s), std::future_status::ready);
    }  // joins the worker
    EXPECT_FALSE(ran.load());
}

// sync runs the work on the worker, after what was queued before it, and returns only once it has
// run; called from the worker itself it runs the work at once instead of waiting for itself.
TEST(ThreadSerialQueue, SyncRunsOnTheWorkerBehindQueuedTasksAndInlineFromTheWorker) {
    ThreadSerialQueue queue("test.queue");
    std::vector<char> order;  // written on the worker only, read after sync returned
    std::thread::id ranOn;
    queue.async([&] { order.push_back('a'); });
    queue.sync([&] {
        order.push_back('b');
        ranOn = std::this_thread::get_id();
        queue.sync([&] { order.push_back('c'); });
        order.push_back('d');
    });
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c', 'd'}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}
