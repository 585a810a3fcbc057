/*
 * Hands messages posted on a bus to a list of filters, on the posting thread, then drops them so
 * that they never pile up in the bus's queue. The constructor installs onMessage as the sync
 * handler, which passes each message to State::dispatch. Observer and handler share the state, so
 * a dispatch under way can outlive the observer. The destructor uses the record of dispatching
 * threads to wait for the others.
 */
#include "platform/gst/bus_observer.h"

#include <algorithm>

#include "platform/handover.h"

namespace velvane::platform::gst {

MessageError errorOf(GstMessage* message) {
    GError* raw = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    const ErrorRef error = ErrorRef::adopt(raw);
    const GlibString details(debug);
    return {error && error->message ? error->message : "error", details.str()};
}


struct BusObserver::State {
    std::mutex mutex;
    std::condition_variable idle;
    // Replaced, never changed in place: a message runs through the list it started with.
    std::shared_ptr<const std::vector<Filter>> filters = std::make_shared<const std::vector<Filter>>();
    // One entry per dispatch in progress: a thread whose filter posts to the same bus is listed
    // twice, and each dispatch erases one entry.
    std::vector<std::thread::id> dispatching;
    std::atomic<bool> closed{false};

    void dispatch(GstMessage* raw) {
        const MessageRef message = MessageRef::adopt(raw);  // dropped below: nobody pops this bus
        std::shared_ptr<const std::vector<Filter>> list;
        {
            // Checking closed and adding the entry share one lock: either the destructor finds
            // this thread listed and waits for it, or the dispatch finds closed set and runs no
            // filter.
            std::lock_guard lock(mutex);
            if (closed.load()) return;
            list = filters;
            dispatching.push_back(std::this_thread::get_id());
        }
        // Runs without the lock, so a filter can add filters or end the observer without deadlock.
        // closed is read again before each filter because the previous one may have ended the
        // observer.
        for (const Filter& filter : *list) {
            if (closed.load() || filter(message.get())) break;
        }
        {
            std::lock_guard lock(mutex);
            dispatching.erase(std::find(dispatching.begin(), dispatching.end(), std::this_thread::get_id()));
        }
        idle.notify_all();
    }
};

namespace {

using State = BusObserver::State;

GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    takeOver(data);
    // Held here too: a filter may end the observer, and with it the handler's own reference.
    const std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
    state->dispatch(message);
    return GST_BUS_DROP;  // the message was released above
}

void releaseState(gpointer data) {
    takeOver(data);
    delete static_cast<std::shared_ptr<State>*>(data);
}

}  // namespace

BusObserver::BusObserver(BusRef bus) : bus_(std::move(bus)), state_(std::make_shared<State>()) {
    gpointer data = new std::shared_ptr<State>(state_);
    handOver(data);
    gst_bus_set_sync_handler(bus_.get(), onMessage, data, releaseState);
}

BusObserver::~BusObserver() {
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
    std::unique_lock lock(state_->mutex);
    state_->closed.store(true);
    const std::thread::id self = std::this_thread::get_id();
    // Entries of this very thread are ignored, or a filter that ends the observer would wait for
    // itself.
    const bool finished = state_->idle.wait_for(lock, kFilterBound, [&] {
        return std::all_of(state_->dispatching.begin(), state_->dispatching.end(),
                           [&](std::thread::id id) { return id == self; });
    });
    if (!finished) {
        g_critical("A bus filter still runs %lld s after its observer was removed",
                              static_cast<long long>(kFilterBound.count()));
    }
}

void BusObserver::addFilter(Filter filter) {
    std::lock_guard lock(state_->mutex);
    auto filters = std::make_shared<std::vector<Filter>>(*state_->filters);
    filters->push_back(std::move(filter));
    state_->filters = std::move(filters);
}

}  // namespace velvane::platform::gst
