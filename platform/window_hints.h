#pragma once
// What the window manager may do with a top-level window. Programs on X11 say it through the
// Motif window-manager hints (_MOTIF_WM_HINTS), which every common window manager honours;
// the window manager then lists what it allows in the window's _NET_WM_ALLOWED_ACTIONS and
// draws only the caption buttons that go with it. Qt writes these hints itself from the
// window flags but always allows moving and resizing, so windows that must not be moved
// set them here.
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

namespace vandrel::platform {

struct WindowAbilities {
  bool move = false;
  bool resize = false;
  bool minimise = false;
  bool maximise = false;
  bool close = false;
  // The window manager's own window menu (its icon at the caption's left).
  bool menu = false;
};

// The five 32-bit words of the _MOTIF_WM_HINTS property that ask for exactly `abilities`
// (flags, functions, decorations, input mode, status). Border and caption are always
// decorated; a button is drawn only for an ability the window has.
std::array<std::uint32_t, 5> motifHints(const WindowAbilities& abilities);

// Asks for `abilities` for `window` (a top-level widget) whenever it is shown: the hints are
// written after Qt has written its own and before the window is mapped. A tool window
// (Qt::Tool) that can be neither minimised nor maximised is also typed as a torn-off
// toolbar before a utility window (_NET_WM_WINDOW_TYPE), since some window managers offer
// minimise on every utility window. Without an X11 connection (the offscreen platform) the
// abilities are only kept for windowAbilities().
void setWindowAbilities(QWidget* window, const WindowAbilities& abilities);
// What was asked for `window`; nullopt when nothing was.
std::optional<WindowAbilities> windowAbilities(const QWidget* window);

}  // namespace vandrel::platform
