#pragma once
// Pending-event processing of the application object, and the core's user interface on Qt.
namespace vandrel::platform {

// Handles every event waiting in the queue, then returns (nested calls behave like nested
// loops: input handled here may start another command).
void processPendingEvents();

// Installs the Qt implementation of the core's CoreUi (message boxes through dialogs(),
// processPendingEvents(), load progress in the main window's status). Call once at start-up.
void installCoreUi();

}  // namespace vandrel::platform
