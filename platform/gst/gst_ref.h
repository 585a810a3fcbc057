#pragma once

// Owning holders for GStreamer and GLib references. Every reference this folder takes lives in one
// of these, so that no path (early return, failure, destruction) leaks or double-releases one.

#include <gst/gst.h>
#include <gst/pbutils/gstdiscoverer.h>

#include <string>
#include <type_traits>
#include <utility>

namespace velvane::platform::gst {

// Releases one reference of a type; specialised below for each kind of object.
template <class T>
struct RefTraits;

template <>
struct RefTraits<GstCaps> {
    static void release(GstCaps* p) { gst_caps_unref(p); }
    static GstCaps* acquire(GstCaps* p) { return gst_caps_ref(p); }
};
template <>
struct RefTraits<GstBuffer> {
    static void release(GstBuffer* p) { gst_buffer_unref(p); }
    static GstBuffer* acquire(GstBuffer* p) { return gst_buffer_ref(p); }
};
template <>
struct RefTraits<GstMessage> {
    static void release(GstMessage* p) { gst_message_unref(p); }
    static GstMessage* acquire(GstMessage* p) { return gst_message_ref(p); }
};
template <>
struct RefTraits<GstStructure> {
    static void release(GstStructure* p) { gst_structure_free(p); }
    static GstStructure* acquire(GstStructure* p) { return gst_structure_copy(p); }
};
template <>
struct RefTraits<GstIterator> {
    static void release(GstIterator* p) { gst_iterator_free(p); }
    static GstIterator* acquire(GstIterator* p) { return gst_iterator_copy(p); }
};
template <>
struct RefTraits<GError> {
    static void release(GError* p) { g_error_free(p); }
    static GError* acquire(GError* p) { return g_error_copy(p); }
};
template <>
struct RefTraits<GstSample> {
    static void release(GstSample* p) { gst_sample_unref(p); }
    static GstSample* acquire(GstSample* p) { return gst_sample_ref(p); }
};
template <>
struct RefTraits<GstQuery> {
    static void release(GstQuery* p) { gst_query_unref(p); }
    static GstQuery* acquire(GstQuery* p) { return gst_query_ref(p); }
};
template <>
struct RefTraits<GstTagList> {
    static void release(GstTagList* p) { gst_tag_list_unref(p); }
    static GstTagList* acquire(GstTagList* p) { return gst_tag_list_ref(p); }
};
// A string that GLib allocated (g_free).
template <>
struct RefTraits<gchar> {
    static void release(gchar* p) { g_free(p); }
    static gchar* acquire(gchar* p) { return g_strdup(p); }
};
// A NULL-terminated array of GLib strings (g_strfreev).
template <>
struct RefTraits<gchar*> {
    static void release(gchar** p) { g_strfreev(p); }
    static gchar** acquire(gchar** p) { return g_strdupv(p); }
};
// A list that holds one reference to each of its GObjects (devices, stream infos, tracers...).
template <>
struct RefTraits<GList> {
    static void release(GList* p) { g_list_free_full(p, g_object_unref); }
    static GList* acquire(GList* p) {
        return g_list_copy_deep(p, [](gconstpointer item, gpointer) { return g_object_ref(const_cast<gpointer>(item)); },
                                nullptr);
    }
};

// Any GObject (elements, pads, buses, devices, clocks, monitors...).
struct GObjectTraits {
    template <class T>
    static void release(T* p) { g_object_unref(p); }
    template <class T>
    static T* acquire(T* p) { return static_cast<T*>(g_object_ref(p)); }
};
template <> struct RefTraits<GstElement> : GObjectTraits {};
template <> struct RefTraits<GstPad> : GObjectTraits {};
template <> struct RefTraits<GstBus> : GObjectTraits {};
template <> struct RefTraits<GstDevice> : GObjectTraits {};
template <> struct RefTraits<GstDeviceMonitor> : GObjectTraits {};
template <> struct RefTraits<GstDeviceProvider> : GObjectTraits {};
template <> struct RefTraits<GstPluginFeature> : GObjectTraits {};
template <> struct RefTraits<GstClock> : GObjectTraits {};
template <> struct RefTraits<GstObject> : GObjectTraits {};
template <> struct RefTraits<GstElementFactory> : GObjectTraits {};
template <> struct RefTraits<GstDiscoverer> : GObjectTraits {};
template <> struct RefTraits<GstDiscovererInfo> : GObjectTraits {};

// Holds one reference. adopt() takes over a reference the caller owns ("transfer full");
// retain() takes a new reference of a borrowed pointer ("transfer none"); sink() takes over a new
// GObject's floating reference (elements, bins, pads), so that the holder owns it and not the
// first bin the object is handed to.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* p) { return Ref(p); }
    static Ref retain(T* p) { return Ref(p ? RefTraits<T>::acquire(p) : nullptr); }
    static Ref sink(T* p) {
        static_assert(std::is_base_of_v<GObjectTraits, RefTraits<T>>, "only GObjects have floating references");
        return Ref(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr);
    }

    Ref(const Ref& other) : ptr_(other.ptr_ ? RefTraits<T>::acquire(other.ptr_) : nullptr) {}
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (T* p = std::exchange(ptr_, nullptr)) RefTraits<T>::release(p);
    }
    // Hands the reference to a "transfer full" callee.
    [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }

    [[nodiscard]] T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    explicit Ref(T* p) : ptr_(p) {}
    T* ptr_ = nullptr;
};

using CapsRef = Ref<GstCaps>;
using BufferRef = Ref<GstBuffer>;
using MessageRef = Ref<GstMessage>;
using StructureRef = Ref<GstStructure>;
using ElementRef = Ref<GstElement>;
using PadRef = Ref<GstPad>;
using BusRef = Ref<GstBus>;
using GstDeviceRef = Ref<GstDevice>;
using ErrorRef = Ref<GError>;
using ClockRef = Ref<GstClock>;
using SampleRef = Ref<GstSample>;
using TagListRef = Ref<GstTagList>;
using StringsRef = Ref<gchar*>;
using ObjectListRef = Ref<GList>;

// A string allocated by GLib (g_free).
class GlibString : public Ref<gchar> {
public:
    explicit GlibString(gchar* s) : Ref<gchar>(Ref<gchar>::adopt(s)) {}
    [[nodiscard]] std::string str() const { return get() ? std::string(get()) : std::string(); }
};

// A new element of `factory` (called `name` when given), owned by the holder; empty when the
// factory is not installed.
inline Ref<GstElement> makeElement(const char* factory, const char* name = nullptr) {
    return Ref<GstElement>::sink(gst_element_factory_make(factory, name));
}
inline Ref<GstElement> makeBin(const char* name = nullptr) { return Ref<GstElement>::sink(gst_bin_new(name)); }
inline Ref<GstElement> makePipeline(const char* name = nullptr) {
    return Ref<GstElement>::sink(gst_pipeline_new(name));
}

// Element pointers cast from GObject-derived types without C-style casts.
inline GstElement* asElement(gpointer p) { return static_cast<GstElement*>(p); }
inline GstObject* asObject(gpointer p) { return static_cast<GstObject*>(p); }
inline GObject* asGObject(gpointer p) { return static_cast<GObject*>(p); }
inline GstBin* asBin(gpointer p) { return static_cast<GstBin*>(p); }

}  // namespace velvane::platform::gst
