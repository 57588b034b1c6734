#include "platform/window_placement.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace vandrel::platform {
namespace {

// The frame around the client area as the window system has it now (QWidget's own copy is
// brought up to date only when the window moves): zero until the window manager has framed
// the window, and for good without a window manager.
QMargins frameMarginsOf(const QWidget* w) {
  const QWindow* handle = w->windowHandle();
  return handle && handle->handle() ? handle->frameMargins() : QMargins();
}

QRect frameOf(const QWidget* w) { return w->geometry().marginsAdded(frameMarginsOf(w)); }

// Puts the window's frame with its top-left corner at `p`.
void moveFrameTo(QWidget* w, const QPoint& p) {
  const QMargins m = frameMarginsOf(w);
  if (m.isNull())
    w->move(p);  // no frame known: Qt asks the window manager to put the frame there
  else
    w->setGeometry(QRect(p + QPoint(m.left(), m.top()), w->size()));
}

// Something that depends on a window's frame. Moves and resizes of the window tell of a new
// frame only when the client area moved with it; a window manager that keeps the client
// where it is and puts the frame around it tells only through the window's
// _NET_FRAME_EXTENTS and its reparenting, which FrameEvents passes on.
class FrameWatcher : public QObject {
 public:
  explicit FrameWatcher(QWidget* window);
  ~FrameWatcher() override;
  virtual void frameMayHaveChanged() = 0;

 protected:
  QWidget* m_window;
};

QList<FrameWatcher*>& watchers() {
  static QList<FrameWatcher*> list;
  return list;
}

// Watches the X11 events that announce a frame and has the watchers look again, after Qt
// has taken the event in (queued), so that the window's frame geometry is the new one.
class FrameEvents final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & ~0x80;
    bool frameNews = kind == XCB_REPARENT_NOTIFY;
    if (kind == XCB_PROPERTY_NOTIFY)
      frameNews =
          reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == frameExtentsAtom();
    if (frameNews) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [] {
            for (FrameWatcher* w : watchers()) w->frameMayHaveChanged();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  xcb_atom_t frameExtentsAtom() {
    if (m_atom != XCB_ATOM_NONE) return m_atom;
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
      const char name[] = "_NET_FRAME_EXTENTS";
      xcb_intern_atom_reply_t* reply =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
      if (reply) m_atom = reply->atom;
      std::free(reply);
    }
    return m_atom;
  }
  xcb_atom_t m_atom = XCB_ATOM_NONE;
};

void watchFrameEvents() {
  static FrameEvents* filter = nullptr;
  if (filter || !QCoreApplication::instance()) return;
  filter = new FrameEvents;
  QCoreApplication::instance()->installNativeEventFilter(filter);
}

FrameWatcher::FrameWatcher(QWidget* window) : QObject(window), m_window(window) {
  watchFrameEvents();
  watchers().append(this);
}

FrameWatcher::~FrameWatcher() { watchers().removeOne(this); }

// One watcher of a kind per window, found again by its name.
template <typename Watcher>
Watcher* watcherOf(QWidget* window, const char* name) {
  if (auto* w = window->findChild<Watcher*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
    return w;
  auto* w = new Watcher(window);
  w->setObjectName(QString::fromLatin1(name));
  window->installEventFilter(w);
  return w;
}

class FramePlacer final : public FrameWatcher {
 public:
  using FrameWatcher::FrameWatcher;

  void place(FramePlacement placement) {
    m_placement = std::move(placement);
    apply();
  }

  void frameMayHaveChanged() override {
    // A new frame, or the window resized itself (a message box does when it is shown): the
    // place depends on the frame's size.
    if (m_placement &&
        (frameMarginsOf(m_window) != m_margins || frameOf(m_window).size() != m_frameSize))
      apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_window) return false;
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
      frameMayHaveChanged();
    else if (event->type() == QEvent::Hide)
      m_placement = nullptr;
    return false;
  }

 private:
  void apply() {
    m_margins = frameMarginsOf(m_window);
    m_frameSize = frameOf(m_window).size();
    moveFrameTo(m_window, m_placement(m_frameSize));
  }

  FramePlacement m_placement;
  QMargins m_margins;
  QSize m_frameSize;
};

class WorkAreaPin final : public FrameWatcher {
 public:
  explicit WorkAreaPin(QWidget* window) : FrameWatcher(window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
      connect(screen, &QScreen::availableGeometryChanged, this, [this] { apply(); });
  }

  void apply() {
    const QRect area = workArea();
    const QMargins m = frameMarginsOf(m_window);
    const QSize client(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    if (m_window->size() == client && frameOf(m_window).topLeft() == area.topLeft()) {
      m_refused = 0;
      return;
    }
    // A window manager that keeps refusing the place is not asked without end.
    const QRect wanted(area.topLeft(), client);
    if (wanted != m_lastRequest) m_refused = 0;
    if (++m_refused > kMaxRequests) return;
    m_lastRequest = wanted;
    m_window->setFixedSize(client);
    moveFrameTo(m_window, area.topLeft());
  }

  void frameMayHaveChanged() override { apply(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                event->type() == QEvent::Show))
      apply();
    return false;
  }

 private:
  static constexpr int kMaxRequests = 3;
  QRect m_lastRequest;
  int m_refused = 0;
};

}  // namespace

void placeByFrame(QWidget* window, FramePlacement placement) {
  if (!window || !placement) return;
  watcherOf<FramePlacer>(window, "vandrelFramePlacer")->place(std::move(placement));
}

FramePlacement centredOnScreen() {
  return [](const QSize& frame) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QPoint(0, 0);
    QRect r(QPoint(0, 0), frame);
    r.moveCenter(screen->geometry().center());
    return r.topLeft();
  };
}

void pinToWorkArea(QWidget* window) {
  if (!window) return;
  watcherOf<WorkAreaPin>(window, "vandrelWorkAreaPin")->apply();
}

}  // namespace vandrel::platform
