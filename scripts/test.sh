#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (unit, widget, end-to-end and a bounded fuzz
# run) on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600
# A bounded fuzz run of the BMP reader (libFuzzer, AddressSanitizer and UBSan).
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 60
fi
