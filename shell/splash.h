#pragma once
// The splash window: black, borderless, topmost, 240 x 150 pixels, with the splash picture
// and three text lines; it closes itself 3000 ms after it was created and cannot be closed
// by the user before that.
#include <QPoint>
#include <QRect>

namespace vandrel::shell {

// Shows a new splash window and runs an event loop of its own until that window has been
// destroyed (about 3000 ms). Every window of the program keeps receiving its events
// meanwhile. May be called again while a splash shows (from a handler running in that loop):
// each call returns once its own splash has gone and any splash started inside it has
// returned. If the application is told to quit meanwhile, the call still waits for its splash
// and the application ends when the splash has gone.
void ShowSplash();

// Where the splash is placed for a work area: x = W div 2 - 120, y = H div 2 - 75, from the
// work area's width and height only; its left and top are not added.
QPoint splashPosition(const QRect& workArea);

constexpr int kSplashWidth = 240;
constexpr int kSplashHeight = 150;
constexpr int kSplashLifetimeMs = 3000;

}  // namespace vandrel::shell
