#pragma once
// Placing top-level windows by their outer frame. A window manager frames a window only
// once it is mapped, so until then Qt knows no frame and takes a client position for the
// frame's; these helpers place again as soon as the frame is known.
#include <QPoint>
#include <QSize>
#include <functional>

class QWidget;

namespace vandrel::platform {

// Where a window's frame goes, given the frame's size.
using FramePlacement = std::function<QPoint(const QSize& frameSize)>;

// Moves `window` (a top-level widget) so that its frame's top-left corner lands at
// `placement(frame size)`: now, and again whenever the frame's margins change while the
// window is shown (the window manager has framed it). Moves by the user in between are
// left alone. A later call replaces the placement; hiding the window ends it.
void placeByFrame(QWidget* window, FramePlacement placement);

// The frame centred on the primary screen (the confirmation dialog's place).
FramePlacement centredOnScreen();

// Keeps `window`'s frame covering the work area exactly, for good: the client size is the
// work area less the frame, the frame's top-left corner the work area's. Applied now, and
// again when the frame becomes known or changes, when the window has been moved or resized
// anyway, and when the work area changes. The window can no longer be resized by the user.
void pinToWorkArea(QWidget* window);

}  // namespace vandrel::platform
