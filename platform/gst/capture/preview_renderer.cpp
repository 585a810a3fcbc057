/*
 * Reads the renderer's name from a throwaway OpenGL context on an offscreen surface and picks the
 * GPU only for a name that matches no known software renderer; every failure on the way ends at
 * the CPU.
 */
#include "platform/gst/capture/preview_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickItem>
#include <QQuickWindow>

#include <array>
#include <string>

namespace velvane::platform::gst {

bool isSoftwareRenderer(std::string_view renderer) {
    static constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
    for (const std::string_view name : kSoftware) {
        // A substring is enough: "llvmpipe (256 bits)" contains "llvmpipe" and gives true.
        if (renderer.find(name) != std::string_view::npos) return true;
    }
    return false;
}

PreviewScaling previewScalingFor(const QObject* videoItem) {
    const auto* item = qobject_cast<const QQuickItem*>(videoItem);
    QScreen* screen = item != nullptr && item->window() != nullptr ? item->window()->screen() : nullptr;
    QOffscreenSurface surface(screen);
    surface.create();
    QOpenGLContext context;
    if (screen != nullptr) context.setScreen(screen);
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return PreviewScaling::cpu;
    const auto* name = context.functions()->glGetString(GL_RENDERER);
    // Copied while the context is current, since OpenGL owns the text; null becomes empty and
    // selects the CPU.
    const std::string renderer = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    context.doneCurrent();
    return renderer.empty() || isSoftwareRenderer(renderer) ? PreviewScaling::cpu : PreviewScaling::gpu;
}

}  // namespace velvane::platform::gst
