#pragma once

// Watches one bus on the threads that post to it (a sync handler), for objects whose buses nobody
// reads otherwise: a pipeline, a device monitor.

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gst/gst_ref.h"

namespace velvane::platform::gst {

// Filters see each message in the order they were added, on the posting thread (a streaming thread,
// a device provider's thread, or whoever posts). A filter that returns true claims the message:
// the filters after it do not see it. Every message is then released here, claimed or not; a
// filter that keeps one takes its own reference (MessageRef::retain). Filters must not block, nor
// wait for another message of the same bus.
//
// Any thread may add filters. The destructor removes the handler and returns only once no filter
// runs any more (on another thread; a filter may also end the observer itself), so that what the
// filters point to can go right after it.
// What an error message says: the error's text ("error" when it has none) and GStreamer's details
// for a person reading a log (empty when there are none).
struct MessageError {
    std::string text;
    std::string details;
};
[[nodiscard]] MessageError errorOf(GstMessage* message);

class BusObserver {
public:
    using Filter = std::function<bool(GstMessage*)>;

    explicit BusObserver(BusRef bus);
    ~BusObserver();
    BusObserver(const BusObserver&) = delete;
    BusObserver& operator=(const BusObserver&) = delete;

    void addFilter(Filter filter);

    // How long the destructor waits for filters running on other threads, which never block.
    static constexpr std::chrono::seconds kFilterBound{5};

    struct State;

private:
    BusRef bus_;
    std::shared_ptr<State> state_;
};

}  // namespace velvane::platform::gst
