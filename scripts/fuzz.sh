#!/usr/bin/env bash
# Builds the BMP reader fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) in its
# own build folder and runs it for SECONDS (default 60). Exits non-zero on any finding; the
# input that found it is left in the build folder as crash-*, leak-*, oom-* or timeout-*.
#   scripts/fuzz.sh [SECONDS]
# VANDREL_FUZZ_BUILD sets the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${VANDREL_FUZZ_BUILD:-build-fuzz}
cxx=$(command -v clang++ || command -v clang++-14)

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# Seeds: small files of every format and a crop of a sample band; the working corpus keeps
# what earlier runs found.
seeds="$build/seeds"
corpus="$build/corpus"
mkdir -p "$seeds" "$corpus"
"$build/bmp_fuzz_seeds" "$seeds" tests/data/olinda-l7/b4.bmp

echo "Fuzzing the BMP reader for $seconds s"
"$build/bmp_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2560 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "$seeds"
