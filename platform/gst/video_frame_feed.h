#pragma once

// The end of every picture path to the screen: an appsink whose frames go to a Qt video sink
// (QVideoSink), which Qt's own renderer draws (a VideoOutput item) on whatever the window runs on,
// Wayland or X11, OpenGL or not. The colour conversion of YUV frames happens in Qt's shaders.
//
// The sink takes the few raw formats Qt draws directly; whatever comes before it makes the frames
// small first, so the one copy per frame, into the frame Qt uploads, is a small one. Only the
// newest frame matters: while the main thread has not taken the last one, a newer one replaces it.
//
// Threading: makeVideoFrameSink on the main thread (the target lives there); frames arrive on the
// sink's streaming thread and reach the target on the target's thread, through its event loop.
// The target may go away at any time: frames for it are dropped from then on.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QVideoFrameFormat>

#include <optional>

#include "platform/gst/gst_ref.h"

class QObject;
class QVideoSink;
class QVideoFrame;

namespace velvane::platform::gst {

// The raw formats the feed hands to Qt, as GStreamer caps ("video/x-raw, format={...}").
[[nodiscard]] CapsRef videoFrameSinkCaps();

// Qt's pixel format for a GStreamer raw format; nullopt for one Qt cannot take as it is.
[[nodiscard]] std::optional<QVideoFrameFormat::PixelFormat> qtPixelFormat(GstVideoFormat format);

// A copy of one mapped frame in Qt's form, with its colour space and range; an invalid frame when
// the format is not one of videoFrameSinkCaps().
[[nodiscard]] QVideoFrame toQtFrame(const GstVideoInfo& info, GstBuffer* buffer);

// The video sink of a VideoOutput item of Qt Multimedia, or `item` itself when it is a video sink;
// null for anything else. Main thread.
[[nodiscard]] QVideoSink* videoSinkOf(QObject* item);

// An appsink that hands each frame to `target`. `sync`: frames wait for their time on the
// pipeline's clock (playback); otherwise each is shown as soon as it comes (a live camera).
// Empty when the app plugin is missing.
[[nodiscard]] ElementRef makeVideoFrameSink(QVideoSink* target, bool sync);

}  // namespace velvane::platform::gst
