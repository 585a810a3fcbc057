#pragma once

#include <gst/gst.h>

namespace velvane::platform::gst {

// Replaces each raw picture leaving `pad` by a copy in picture-sized blocks of its own, and the
// source's buffer goes straight back. For sources that lend their buffers (PipeWire): a lent
// picture may not outlive its source, and the source has only a few. The blocks are used again
// and again, so a copy costs one pass over the picture and no fresh memory (no page faults).
// Anything that is not a raw picture (compressed frames) is copied as it is.
void copyPicturesIntoPool(GstPad* pad);

}  // namespace velvane::platform::gst
