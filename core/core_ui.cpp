/*
 * Keeps the installed CoreUi in a global pointer, starting at a default that prints message boxes
 * to standard error.
 */
#include "core/core_ui.h"

#include <cstdio>

namespace vandrel {
namespace {

class StderrUi final : public CoreUi {
 public:
  void messageBox(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  void processPendingEvents() override {}
};

StderrUi g_defaultUi;
CoreUi* g_ui = &g_defaultUi;

}  // namespace

CoreUi& coreUi() { return *g_ui; }

CoreUi* setCoreUi(CoreUi* ui) {
  CoreUi* previous = g_ui;
  g_ui = ui ? ui : &g_defaultUi;
  // The default comes back as nullptr, so reinstalling the result restores it.
  return previous == &g_defaultUi ? nullptr : previous;
}

}  // namespace vandrel
