#pragma once

// The end of every picture path to the screen: an appsink whose frames go to a VideoPicture item
// (platform/qt/video_picture.h), which the scene graph draws as one texture on whatever the window
// runs on, Wayland or X11, OpenGL or not.
//
// The sink takes RGB, the form a texture is uploaded in as it is. Whatever comes before it makes
// the frames small first and converts them there, where a conversion costs little, so the one copy
// per frame, into the picture the item uploads, is a small one too. Only the newest frame matters:
// while the main thread has not taken the last one, a newer one replaces it.
//
// Threading: makeVideoFrameSink on the main thread (the target lives there); frames arrive on the
// sink's streaming thread and reach the target on the target's thread, through its event loop.
// The target may go away at any time: frames for it are dropped from then on.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QImage>

#include <optional>

#include "platform/gst/gst_ref.h"

class QObject;

namespace velvane::platform::qt {
class VideoPicture;
}

namespace velvane::platform::gst {

// The raw formats the feed hands to the item, as GStreamer caps ("video/x-raw, format={...}").
[[nodiscard]] CapsRef videoFrameSinkCaps();

// Qt's image format for a GStreamer raw format; nullopt for one the feed does not take.
[[nodiscard]] std::optional<QImage::Format> qtImageFormat(GstVideoFormat format);

// A copy of one frame as an image; a null image when the format is not one of
// videoFrameSinkCaps() or the buffer is smaller than its format says.
[[nodiscard]] QImage toQtImage(const GstVideoInfo& info, GstBuffer* buffer);

// `item` as a video picture item; null for anything else. Main thread.
[[nodiscard]] qt::VideoPicture* videoPictureOf(QObject* item);

// An appsink that hands each frame to `target`. `sync`: frames wait for their time on the
// pipeline's clock (playback); otherwise each is shown as soon as it comes (a live camera).
// Empty when the app plugin is missing.
[[nodiscard]] ElementRef makeVideoFrameSink(qt::VideoPicture* target, bool sync);

}  // namespace velvane::platform::gst
