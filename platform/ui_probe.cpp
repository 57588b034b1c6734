/*
 * Writes the responsiveness timeline. A UiProbe, made by startUiProbe and owned by the
 * application, runs a 10 ms precise timer and records each long gap between ticks together with
 * the thread CPU used during it. As an application-wide event filter it notes input events and,
 * once a named widget has been shown, where it lies. The free functions write line, mark and paint
 * records through the single g_probe, which is cleared when the probe is destroyed, so they do
 * nothing before start or after the application goes away.
 */
#include "platform/ui_probe.h"

#include <time.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace vandrel::platform {

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
// Gaps up to this long are the timer's own jitter, not a stall worth a record.
constexpr double kSmallestGap = 15;

QString ms(double value) { return QString::number(value, 'f', 3); }

// The processor time the calling thread has used, in milliseconds.
double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Seconds and nanoseconds are joined into one millisecond figure, fractions kept.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class UiProbe final : public QObject {
 public:
  explicit UiProbe(std::unique_ptr<QFile> file) : m_file(std::move(file)) {
    // m_start is initialised before this body runs (it is declared before m_last), so the first
    // tick's gap is measured from the probe's start.
    m_last = m_start;
    write(QStringLiteral("start %1")
              .arg(std::chrono::duration_cast<std::chrono::nanoseconds>(m_start.time_since_epoch())
                       .count()));
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTick);
    connect(&m_timer, &QTimer::timeout, this, &UiProbe::tick);
    m_timer.start();
    // An application filter sees events for every object, which is why eventFilter first checks
    // that the target is a widget.
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { write(QStringLiteral("max-gap ") + ms(m_maxGap)); });
  }

  double since(ProbeClock::time_point t) const {
    return std::chrono::duration<double, std::milli>(t - m_start).count();
  }
  double now() const { return since(ProbeClock::now()); }

  // Written through at once, so that the timeline can be followed while the program runs.
  void write(const QString& record) {
    m_file->write(record.toUtf8() + '\n');
    m_file->flush();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        noteInput(event, QStringLiteral("key:") + static_cast<QKeyEvent*>(event)->text());
        break;
      case QEvent::Wheel:
        noteInput(event, QStringLiteral("wheel"));
        break;
      case QEvent::MouseButtonPress:
        noteInput(event, QStringLiteral("press"));
        break;
      case QEvent::MouseButtonRelease:
        noteInput(event, QStringLiteral("release"));
        break;
      case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
          noteInput(event, QStringLiteral("drag"));
        break;
      case QEvent::Show:
        if (!widget->objectName().isEmpty()) {
          // Where it lies is known once the show is done.
          QTimer::singleShot(0, this, [this, shown = QPointer<QWidget>(widget)] {
            if (shown && shown->isVisible()) noteWidget(*shown);
          });
        }
        break;
      default:
        break;
    }
    // Only observes: every event goes on to its target.
    return false;
  }

 private:
  void tick() {
    const ProbeClock::time_point t = ProbeClock::now();
    // Ticks at 100 ms and 140 ms give a 40 ms gap, above kSmallestGap, written as "gap 140.000
    // 40.000 OWN".
    const double gap = std::chrono::duration<double, std::milli>(t - m_last).count();
    const double cpu = threadCpu();
    // The CPU used since the last tick; gap minus own is time spent waiting for a processor.
    const double own = cpu - m_lastCpu;
    m_last = t;
    m_lastCpu = cpu;
    // The maximum counts every tick, including those too small to be written.
    m_maxGap = std::max(m_maxGap, gap);
    if (gap > kSmallestGap)
      write(QStringLiteral("gap %1 %2 %3").arg(ms(since(t)), ms(gap), ms(own)));
  }

  // An event passed on to parent widgets, or copied for the widget under the mouse, reaches
  // the filter once per widget: noted once, by what it is and its time stamp.
  void noteInput(QEvent* event, const QString& kind) {
    const auto* input = static_cast<QInputEvent*>(event);
    // A repeat of the same kind with the same time stamp is the same input reaching another
    // widget, so it is skipped.
    if (kind == m_lastKind && input->timestamp() == m_lastStamp) return;
    m_lastKind = kind;
    m_lastStamp = input->timestamp();
    write(QStringLiteral("input %1 %2 %3").arg(ms(now()), ms(threadCpu()), kind));
  }

  void noteWidget(const QWidget& w) {
    const QPoint at = w.mapToGlobal(QPoint(0, 0));
    write(QStringLiteral("widget %1 %2 %3 %4 %5")
              .arg(w.objectName())
              .arg(at.x())
              .arg(at.y())
              .arg(w.width())
              .arg(w.height()));
  }

  std::unique_ptr<QFile> m_file;
  const ProbeClock::time_point m_start = ProbeClock::now();
  ProbeClock::time_point m_last;
  double m_lastCpu = threadCpu();
  double m_maxGap = 0;
  QTimer m_timer;
  QString m_lastKind;
  quint64 m_lastStamp = 0;
};

UiProbe* g_probe = nullptr;

}  // namespace

bool startUiProbe() {
  // A second start keeps the running probe and its file.
  if (g_probe) return true;
  const QString path = qEnvironmentVariable("VANDREL_UI_PROBE");
  if (path.isEmpty()) return false;
  auto file = std::make_unique<QFile>(path);
  // Truncate makes the timeline start empty even when the file already exists.
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "VANDREL_UI_PROBE: cannot write %s\n", qPrintable(path));
    return false;
  }
  g_probe = new UiProbe(std::move(file));
  g_probe->setParent(qApp);
  // The application deletes the probe as its child; clearing g_probe then turns the note functions
  // into no-ops.
  QObject::connect(g_probe, &QObject::destroyed, [] { g_probe = nullptr; });
  return true;
}

bool uiProbeRunning() { return g_probe != nullptr; }

void noteUiLine(const QString& text) {
  if (g_probe) g_probe->write(QStringLiteral("line %1 %2").arg(ms(g_probe->now()), text));
}

void noteUiMark(const QString& what) {
  if (g_probe) g_probe->write(QStringLiteral("mark %1 %2").arg(ms(g_probe->now()), what));
}

void noteUiPaint(const QString& name, ProbeClock::time_point start, ProbeClock::time_point end) {
  if (g_probe)
    g_probe->write(
        QStringLiteral("paint %1 %2 %3 %4")
            .arg(ms(g_probe->since(start)), ms(g_probe->since(end)), ms(threadCpu()), name));
}

}  // namespace vandrel::platform
