#pragma once

namespace velvane::ui {

// Makes the style module's buttons (ActionButton, SquareIconButton, TextLinkButton, AlertButton)
// answer assistive technology themselves, so that a disabled button is announced as unavailable:
// Qt Quick 6.4 never reports an item's enabled state. Call once, before any window shows.
void installButtonAccessibility();

}  // namespace velvane::ui
