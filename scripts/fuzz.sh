#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in their own build
# folder and runs them for SECONDS in all (default 60): half for the BMP reader, a quarter
# for the settings store's value files and the comma text, a quarter for the Landsat
# metadata reader. Exits non-zero on any
# finding; the input that found it is left in the build folder as crash-*, leak-*, oom-* or
# timeout-*.
#   scripts/fuzz.sh [SECONDS]
# VANDREL_FUZZ_BUILD sets the build folder (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
store_seconds=$((seconds / 4))
mtl_seconds=$((seconds / 4))
bmp_seconds=$((seconds - store_seconds - mtl_seconds))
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

echo "Fuzzing the BMP reader for $bmp_seconds s"
"$build/bmp_fuzz" -max_total_time="$bmp_seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2560 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "$seeds"

# Seeds: value files of each kind and band lists with quotes, blanks and bytes of every kind.
store_seeds="$build/store_seeds"
store_corpus="$build/store_corpus"
mkdir -p "$store_seeds" "$store_corpus"
printf 'REG_SZ\n/a/b1.bmp,"/a b/b2.bmp"\0' >"$store_seeds/list"
printf 'REG_0x1f\n\1\2' >"$store_seeds/numbered"
printf '"say ""hi"", ok",,x\t y,"unterminated' >"$store_seeds/quotes"
printf '/b\344nder/\377.bmp\0/c.bmp' >"$store_seeds/bytes"
echo "Fuzzing the settings store and the comma text for $store_seconds s"
"$build/store_fuzz" -max_total_time="$store_seconds" -max_len=4096 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$build/" "$store_corpus" "$store_seeds"

# Seeds: the metadata files of the test products (Collection 1 and 2).
mtl_seeds="$build/mtl_seeds"
mtl_corpus="$build/mtl_corpus"
mkdir -p "$mtl_seeds" "$mtl_corpus"
cp tests/data/landsat-*/*_MTL.txt "$mtl_seeds/"
echo "Fuzzing the Landsat metadata reader for $mtl_seconds s"
"$build/mtl_fuzz" -max_total_time="$mtl_seconds" -max_len=16384 -timeout=20 \
  -print_final_stats=1 -artifact_prefix="$build/" "$mtl_corpus" "$mtl_seeds"
