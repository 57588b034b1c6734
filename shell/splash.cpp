#include "shell/splash.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/color.h"
#include "platform/system.h"
#include "shell/shell_resources.h"

namespace vandrel::shell {
namespace {

constexpr TColor kNameColor = RGB(255, 34, 34);
constexpr TColor kLineColor = RGB(136, 136, 136);
constexpr char kProductName[] = "Vandrel";
constexpr char kVersion[] = "v.2.22";
constexpr char kCopyright[] = "Copyright (C) 2026 Morvaine";

QColor qcolor(TColor c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }

// While splashes show, a request to quit the application waits until the last of them has
// gone: the program ends when that splash closes, never under a splash still showing.
class QuitDeferral : public QObject {
 public:
  bool requested = false;

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (target == QCoreApplication::instance() && e->type() == QEvent::Quit) {
      requested = true;
      return true;
    }
    return false;
  }
};

int runningSplashes = 0;
QuitDeferral* quitDeferral = nullptr;

class SplashWindow : public QWidget {
 public:
  SplashWindow()
      // An ordinary top-level window without a frame, so that it has a task-bar button of
      // its own: window managers leave splash-screen windows out of the task bar.
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("SplashWindow"));
    setFixedSize(kSplashWidth, kSplashHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    // Closing the main window under a splash is a request to quit (see QuitDeferral), not a
    // reason to keep running because a splash is still up.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Each splash holds a picture of its own, so splashes that overlap never show one that
    // another has already released.
    m_picture = loadBitmapResource(1);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kSplashLifetimeMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
      m_expired = true;
      close();
      if (m_done) m_done();
    });
    m_timer.start();  // the lifetime counts from the window's creation
  }

  bool expired() const { return m_expired; }
  void onDone(std::function<void()> done) { m_done = std::move(done); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Copied 1:1; the picture is 151 rows high, so its bottom row falls outside the window.
    if (!m_picture.isNull()) p.drawImage(QPoint(0, 0), m_picture);
    const auto line = [&](int x, int y, TColor c, const char* text) {
      p.setPen(qcolor(c));
      p.drawText(QRect(x, y, width() - x, height() - y),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromLatin1(text));
    };
    line(20, 10, kNameColor, kProductName);
    line(40, 30, kLineColor, kVersion);
    line(55, 53, kLineColor, kCopyright);
  }

  // Nobody closes the splash before its time: neither the user (Alt+F4, the window
  // manager's close) nor the application quitting with its main window.
  void closeEvent(QCloseEvent* e) override {
    if (m_expired)
      e->accept();
    else
      e->ignore();
  }
  void keyPressEvent(QKeyEvent* e) override { e->accept(); }
  // Nor minimised: the window manager may do it, the splash comes straight back.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
      setWindowState(windowState() & ~Qt::WindowMinimized);
  }

 private:
  QImage m_picture;
  QTimer m_timer;
  bool m_expired = false;
  std::function<void()> m_done;
};

}  // namespace

QPoint splashPosition(const QRect& area) {
  // The work area's left and top are not added: the splash is centred on the work area only
  // when that starts at the screen's top-left corner.
  return QPoint(area.width() / 2 - kSplashWidth / 2, area.height() / 2 - kSplashHeight / 2);
}

void ShowSplash() {
  if (runningSplashes++ == 0) {
    quitDeferral = new QuitDeferral;
    QCoreApplication::instance()->installEventFilter(quitDeferral);
  }
  auto* splash = new SplashWindow;
  splash->move(splashPosition(platform::workArea()));
  QEventLoop loop;
  splash->onDone([&loop] { loop.quit(); });
  splash->show();
  loop.exec();
  // The loop also ends when the application is told to exit (QCoreApplication::exit ends
  // every running loop). The splash still runs its course; the exit takes effect once this
  // call has returned to the application's loop.
  while (!splash->expired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  delete splash;
  if (--runningSplashes == 0) {
    const bool quit = quitDeferral->requested;
    delete quitDeferral;
    quitDeferral = nullptr;
    if (quit) QCoreApplication::quit();
  }
}

}  // namespace vandrel::shell
