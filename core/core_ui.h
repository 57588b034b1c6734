#pragma once
// What the band data core needs of a user interface, and nothing more: a plain message box
// (no owner window, OK button, no icon, returns when closed), a step that lets the interface
// process its pending events, and a progress report for long loads. The desktop program
// installs its Qt implementation; the batch tool and the tests install their own. Without
// one, events are not processed and message boxes go to standard error.
#include <string>

namespace vandrel {

class CoreUi {
 public:
  virtual ~CoreUi() = default;
  virtual void messageBox(const std::string& text, const std::string& caption) = 0;
  virtual void processPendingEvents() = 0;
  // Band `index` of `count` is about to be read from `path`.
  virtual void bandProgress(int index, int count, const std::string& path) {
    (void)index, (void)count, (void)path;
  }
};

CoreUi& coreUi();
// Installs `ui` (not owned; nullptr restores the default) and returns the previous one.
CoreUi* setCoreUi(CoreUi* ui);

}  // namespace vandrel
