#!/usr/bin/env bash
# Builds the Debian packages into PACKAGE_DIR (default: build-package/):
# mqa08000-common, mqa08000-client and mqa08000-server; JOBS parallel
# compile jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
build=${PACKAGE_BUILD_DIR:-$here/build-package}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DMQA_BENCH=OFF -DMQA_SANITIZE=OFF "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target Pkg_mqa08000 mqashell appserver
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/*.deb
