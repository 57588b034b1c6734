#!/usr/bin/env bash
# The long-work tests of the main window (Cancel in the middle of a load and of a
# classification, a later run giving the full results, Esc on the results page) on a real X
# display instead of the offscreen platform: Xvfb of our own, the xcb platform, no window
# manager. Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
test_program="$build/tests/mainwin/form1_jobs_test"
[ -x "$test_program" ] || { echo "missing $test_program"; exit 1; }

source "$(dirname "$0")/lib.sh"
start_xvfb 1280x1024x24 || { echo "Xvfb did not start"; exit 1; }
cd "$work"
QT_QPA_PLATFORM=xcb "$test_program" </dev/null
