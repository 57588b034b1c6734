#pragma once
// Pending-event processing of the application object, and the core's user interface on Qt.
#include <QString>
#include <functional>

namespace vandrel::platform {

// Handles every event waiting in the queue, then returns (nested calls behave like nested
// loops: input handled here may start another command). Does nothing without an application
// object.
void processPendingEvents();

// Installs the Qt implementation of the core's CoreUi (message boxes through dialogs(),
// processPendingEvents(), load progress through reportProgress()). Call once at start-up.
void installCoreUi();

// Progress of long work: `done` of `total` steps of what `what` names. A report with total 0
// says the work has ended. The main window installs the sink that shows it; without one,
// reports go nowhere.
using ProgressSink = std::function<void(const QString& what, qint64 done, qint64 total)>;
void setProgressSink(ProgressSink sink);
void reportProgress(const QString& what, qint64 done, qint64 total);

}  // namespace vandrel::platform
