// vandrel-cli: the desktop program's analysis steps for scenes processed without a screen.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  using namespace vandrel::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string problem;
  const auto options = parseOptions(args, problem);
  if (!options) {
    std::fprintf(stderr, "vandrel-cli: %s\n\n%s", problem.c_str(), kUsage);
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
