#!/usr/bin/env bash
# Sets up and builds Vandrel, then makes its Debian package, build/vandrel_<version>_<arch>.deb,
# which `apt-get install ./build/vandrel_*.deb` installs with the libraries it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
(cd build && cpack -G DEB)
ls build/vandrel_*.deb
