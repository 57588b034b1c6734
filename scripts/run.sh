#!/usr/bin/env bash
# Sets up and builds Vandrel, then runs it: the desktop program when there is a display,
# else the batch tool on the sample scene (results in ./out).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/app/vandrel ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/vandrel
fi
exec build/cli/vandrel-cli -o out tests/data/olinda-l7/b{1,2,3,4,5,7}.bmp
