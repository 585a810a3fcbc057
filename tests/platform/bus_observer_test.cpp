// The bus observer: filters in order, the first claim ends the chain, every message released
// (claimed or not, nothing left queued on the bus), and no filter running once the observer is gone.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gst/bus_observer.h"

namespace velvane::platform::gst {
namespace {

class BusObserverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

    // A message from `source` that counts in `released` once its last reference goes.
    static GstMessage* tracked(GstMessage* message, int& released) {
        gst_mini_object_weak_ref(GST_MINI_OBJECT_CAST(message),
                                 [](gpointer count, GstMiniObject*) { ++*static_cast<int*>(count); }, &released);
        return message;
    }

    static GstMessage* error(GstElement* source) {
        const ErrorRef error = ErrorRef::adopt(g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "failed"));
        return gst_message_new_error(GST_OBJECT_CAST(source), error.get(), nullptr);
    }

    BusRef bus = BusRef::adopt(gst_bus_new());
    ElementRef source = makeElement("fakesink");
};

TEST_F(BusObserverTest, FirstClaimEndsTheChainAndEveryMessageIsReleased) {
    std::vector<GstMessageType> first;
    std::vector<GstMessageType> second;
    int released = 0;
    {
        BusObserver observer(bus);
        observer.addFilter([&](GstMessage* m) {
            first.push_back(GST_MESSAGE_TYPE(m));
            return GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR;
        });
        observer.addFilter([&](GstMessage* m) {
            second.push_back(GST_MESSAGE_TYPE(m));
            return false;
        });
        gst_bus_post(bus.get(), tracked(gst_message_new_eos(GST_OBJECT_CAST(source.get())), released));
        gst_bus_post(bus.get(), tracked(error(source.get()), released));
        EXPECT_EQ(released, 2) << "claimed and unclaimed messages are both released at once";
        EXPECT_FALSE(gst_bus_have_pending(bus.get())) << "nothing is left queued on the bus";
    }
    EXPECT_EQ(first, (std::vector<GstMessageType>{GST_MESSAGE_EOS, GST_MESSAGE_ERROR}));
    EXPECT_EQ(second, (std::vector<GstMessageType>{GST_MESSAGE_EOS}));
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(source.get()), 1) << "no message holds its source";
}

TEST_F(BusObserverTest, NoFilterRunsOnceTheObserverIsGone) {
    int seen = 0;
    {
        BusObserver observer(bus);
        observer.addFilter([&](GstMessage*) { return ++seen > 0; });
        gst_bus_post(bus.get(), gst_message_new_eos(GST_OBJECT_CAST(source.get())));
    }
    gst_bus_post(bus.get(), gst_message_new_eos(GST_OBJECT_CAST(source.get())));
    EXPECT_EQ(seen, 1);
    const MessageRef queued = MessageRef::adopt(gst_bus_pop(bus.get()));
    EXPECT_TRUE(queued) << "with the handler removed the bus queues as usual";
}

// A filter may end the observer itself (its owner goes away on that message): the end does not
// wait for that filter, and the filters after it no longer run.
TEST_F(BusObserverTest, AFilterMayEndItsObserver) {
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
    auto observer = std::make_unique<BusObserver>(bus);
    int later = 0;
    observer->addFilter([&](GstMessage*) {
        observer.reset();
        return false;
    });
    observer->addFilter([&](GstMessage*) { return ++later > 0; });
    gst_bus_post(bus.get(), gst_message_new_eos(GST_OBJECT_CAST(source.get())));
    EXPECT_FALSE(observer);
    EXPECT_EQ(later, 0);
}

}  // namespace
}  // namespace velvane::platform::gst
