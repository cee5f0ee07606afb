#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build) with JOBS parallel jobs
# (default: all cores); TARGETS, when set, names the only targets to build.
# Extra arguments go to cmake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
[ -z "${TARGETS:-}" ] || read -r -a targets <<<"--target $TARGETS"
cmake --build "$build" -j "${JOBS:-$(nproc)}" "${targets[@]}"
