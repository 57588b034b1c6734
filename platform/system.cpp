/*
 * Supplies the work area, time-of-day text and resource bytes. TimeToStr keeps one LongTimeFormat
 * in g_timeFormat, built from the current locale on first need; a locale watcher, installed by the
 * first call that finds an application object, clears it on every LocaleChange event so the next
 * call rebuilds it.
 */
#include "platform/system.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTime>
#include <optional>

#include "platform/time_format.h"

namespace vandrel::platform {
namespace {

std::optional<LongTimeFormat> g_timeFormat;

// Drops the cached time format whenever the locale changes, so the next line is written in
// the new one.
class LocaleWatcher final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LocaleChange) g_timeFormat.reset();
    return QObject::eventFilter(watched, event);
  }
};

void watchLocale() {
  static QObject* watcher = nullptr;
  // Installed at most once, and only once an application object exists; calls made before that
  // retry. The application owns the watcher.
  if (watcher || !QCoreApplication::instance()) return;
  watcher = new LocaleWatcher(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(watcher);
}

}  // namespace

QRect workArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen (none attached yet, or no GUI) a fixed 800×600 area stands in.
  return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QString TimeToStr(const QTime& t) {
  watchLocale();
  if (!g_timeFormat) g_timeFormat = LongTimeFormat::fromLocale(QLocale());
  return g_timeFormat->format(t);
}

QByteArray resourceBytes(const QString& name) {
  QFile file(name.startsWith(u':') ? name : QStringLiteral(":/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace vandrel::platform
