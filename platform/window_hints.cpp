/*
 * Keeps each window's abilities and writes them as X11 window properties. setWindowAbilities
 * stores them in an AbilitiesKeeper child, found by its object name and created on the first call.
 * The keeper writes them at once when the native window exists, and again at every Show event,
 * since Qt rewrites its own hints whenever it creates the native window. writeHints sets
 * _MOTIF_WM_HINTS from motifHints and, for a tool window without minimise or maximise, the window
 * type. Without an X11 connection nothing is written.
 */
#include "platform/window_hints.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace vandrel::platform {
namespace {

// Motif window-manager hints, as window managers read them.
enum : std::uint32_t {
  MWM_HINTS_FUNCTIONS = 1u << 0,
  MWM_HINTS_DECORATIONS = 1u << 1,
  MWM_FUNC_RESIZE = 1u << 1,
  MWM_FUNC_MOVE = 1u << 2,
  MWM_FUNC_MINIMIZE = 1u << 3,
  MWM_FUNC_MAXIMIZE = 1u << 4,
  MWM_FUNC_CLOSE = 1u << 5,
  MWM_DECOR_BORDER = 1u << 1,
  MWM_DECOR_RESIZEH = 1u << 2,
  MWM_DECOR_TITLE = 1u << 3,
  MWM_DECOR_MENU = 1u << 4,
  MWM_DECOR_MINIMIZE = 1u << 5,
  MWM_DECOR_MAXIMIZE = 1u << 6,
};

// The keeper's object name, by which keeperOf finds it among the window's direct children.
constexpr char kFilterName[] = "vandrelWindowAbilities";

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  // A failed request gives XCB_ATOM_NONE, on which writeHints writes no Motif hints.
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

void writeHints(QWidget* window, const WindowAbilities& abilities) {
  const auto* x11 =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  // No X11 connection (another platform, or no application object) means nothing to write.
  if (!c) return;
  const xcb_atom_t atom = internAtom(c, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return;
  const std::array<std::uint32_t, 5> hints = motifHints(abilities);
  const auto id = static_cast<xcb_window_t>(window->winId());
  // Five 32-bit words: flags, functions, decorations, input mode and status; the flags mark only
  // functions and decorations as given.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom, atom, 32,
                      static_cast<std::uint32_t>(hints.size()), hints.data());
  if (window->windowType() == Qt::Tool && !abilities.minimise && !abilities.maximise) {
    // Some window managers (openbox) keep minimise for utility windows whatever the Motif
    // hints say, but not for a torn-off toolbar, which is otherwise the same kind of small
    // decorated tool window. Managers that do not know that type take the utility one.
    const xcb_atom_t types[] = {internAtom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                internAtom(c, "_NET_WM_WINDOW_TYPE_UTILITY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, internAtom(c, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 2, types);
  }
  xcb_flush(c);
}

// Keeps the abilities of one window and writes them at every showing: Qt writes its own
// hints whenever it (re)creates the native window, which is always before the show event.
class AbilitiesKeeper final : public QObject {
 public:
  AbilitiesKeeper(QWidget* window, const WindowAbilities& abilities)
      : QObject(window), m_window(window), m_abilities(abilities) {
    setObjectName(QString::fromLatin1(kFilterName));
    window->installEventFilter(this);
  }
  const WindowAbilities& abilities() const { return m_abilities; }
  void set(const WindowAbilities& abilities) {
    m_abilities = abilities;
    // Before the native window exists there is no window id to write to, and winId() would create
    // it early; the Show event writes the hints then.
    if (m_window->testAttribute(Qt::WA_WState_Created)) writeHints(m_window, m_abilities);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the show go on to the window.
    if (watched == m_window && event->type() == QEvent::Show) writeHints(m_window, m_abilities);
    return false;
  }

 private:
  QWidget* m_window;
  WindowAbilities m_abilities;
};

AbilitiesKeeper* keeperOf(const QWidget* window) {
  return window ? window->findChild<AbilitiesKeeper*>(QString::fromLatin1(kFilterName),
                                                      Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

std::array<std::uint32_t, 5> motifHints(const WindowAbilities& a) {
  std::uint32_t functions = 0;
  // Border and title are always kept, so every window stays decorated and can be grabbed.
  std::uint32_t decorations = MWM_DECOR_BORDER | MWM_DECOR_TITLE;
  if (a.move) functions |= MWM_FUNC_MOVE;
  if (a.resize) {
    functions |= MWM_FUNC_RESIZE;
    decorations |= MWM_DECOR_RESIZEH;
  }
  if (a.minimise) {
    functions |= MWM_FUNC_MINIMIZE;
    decorations |= MWM_DECOR_MINIMIZE;
  }
  if (a.maximise) {
    functions |= MWM_FUNC_MAXIMIZE;
    decorations |= MWM_DECOR_MAXIMIZE;
  }
  if (a.close) functions |= MWM_FUNC_CLOSE;
  if (a.menu) decorations |= MWM_DECOR_MENU;
  // Move and close alone give functions 4 | 32 = 36 and decorations 2 | 8 = 10.
  return {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS, functions, decorations, 0, 0};
}

void setWindowAbilities(QWidget* window, const WindowAbilities& abilities) {
  if (!window) return;
  if (AbilitiesKeeper* keeper = keeperOf(window))
    keeper->set(abilities);
  else
    (new AbilitiesKeeper(window, abilities))->set(abilities);
}

std::optional<WindowAbilities> windowAbilities(const QWidget* window) {
  // std::nullopt for a window whose abilities were never set.
  if (const AbilitiesKeeper* keeper = keeperOf(window)) return keeper->abilities();
  return std::nullopt;
}

}  // namespace vandrel::platform
