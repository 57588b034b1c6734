// vandrel-cli: the desktop program's analysis steps for scenes processed without a screen.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "core/file_io.h"
#include "products/log_text.h"

namespace {

// Ctrl+C or a SIGTERM during a save removes the save's temporary file, then ends the
// process as the signal would have (the handler is reset on entry).
void removeTemporariesAndEnd(int signal) {
  vandrel::removePendingTemporaryFiles();
  ::raise(signal);
}

void endCleanlyOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vandrel::cli;
  endCleanlyOnInterrupt();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string problem;
  const auto options = parseOptions(args, problem);
  if (!options) {
    std::fprintf(stderr, "vandrel-cli: %s\n\n%s", vandrel::printableText(problem).c_str(), kUsage);
    return kUsageError;
  }
  if (options->version) {
    std::fputs(versionLine().c_str(), stdout);
    return kDone;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  return runBatch(*options);
}
