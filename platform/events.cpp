/*
 * Connects the core's user-interface hooks to Qt. The one static QtCoreUi forwards message boxes
 * to dialogs() with no owner window, event processing to processPendingEvents(), and band loading
 * to reportProgress(). installCoreUi() hands that instance to the core. The progress sink is a
 * global function object that stays empty until setProgressSink() replaces it.
 */
#include "platform/events.h"

#include <QCoreApplication>

#include "core/core_ui.h"
#include "core/layers.h"
#include "platform/dialogs.h"

namespace vandrel::platform {
namespace {

class QtCoreUi final : public CoreUi {
 public:
  void messageBox(const std::string& text, const std::string& caption) override {
    dialogs().messageBox(nullptr, QString::fromStdString(text), QString::fromStdString(caption));
  }
  void processPendingEvents() override { platform::processPendingEvents(); }
  // The band's index and count become the report's done and total steps.
  void bandProgress(int index, int count, const std::string& path) override {
    reportProgress(QStringLiteral("Loading %1").arg(QString::fromStdString(fileNameOf(path))),
                   index, count);
  }
};

QtCoreUi g_coreUi;
ProgressSink g_progressSink;

}  // namespace

void processPendingEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void installCoreUi() { setCoreUi(&g_coreUi); }

void setProgressSink(ProgressSink sink) { g_progressSink = std::move(sink); }

void reportProgress(const QString& what, qint64 done, qint64 total) {
  // An empty std::function would throw when called, so this check is what makes reports go nowhere
  // before a sink is installed.
  if (g_progressSink) g_progressSink(what, done, total);
}

}  // namespace vandrel::platform
