#pragma once

#include <gst/gst.h>

namespace velvane::platform::gst {

// For sources that lend their buffers (PipeWire): a lent picture leaving `pad` goes on as it is
// when its memory outlives the source (shared by a descriptor: a memfd, a dmabuf) and the source
// keeps enough buffers to fill (all but three of them may be held downstream at once); it is mapped
// only while a stage reads it. Any other picture is replaced by a copy in picture-sized blocks of
// its own, which are used again and again (one pass over the picture, no fresh memory), and the
// source's buffer goes straight back. Anything that is not a raw picture (compressed frames) is
// copied as it is.
void holdOrCopyLentPictures(GstPad* pad);

}  // namespace velvane::platform::gst
