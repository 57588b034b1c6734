#pragma once
// One run of the batch tool.
#include "cli/options.h"

namespace vandrel::cli {

enum ExitStatus { kDone = 0, kFailed = 1, kUsageError = 2 };

// Loads the bands and writes every result into options.outDir, logging as the desktop
// program does. Returns kDone, or kFailed after printing the reason on standard error.
// Refusals come before anything is written; after a later failure the files finished so
// far and the log (with the reason as its last, "Error: " line) stay, but no partly written
// file does.
int runBatch(const Options& options);

}  // namespace vandrel::cli
