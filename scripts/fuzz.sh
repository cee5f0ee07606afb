#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each one listed in fuzz/CMakeLists.txt for FUZZ_SECONDS seconds, on a copy
# of its seed corpus (fuzz/corpus/<name>/, which must hold seeds) and with its
# dictionary (fuzz/<name>.dict) when there is one. Exits non-zero when any
# target crashes or has no seeds; the crashing inputs are kept in the build
# folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${FUZZ_SECONDS:-30}

mapfile -t targets < <(sed -n 's/^[[:space:]]*mqa_add_fuzzer([[:space:]]*\([A-Za-z0-9_]*\).*/\1/p' \
    "$here/fuzz/CMakeLists.txt")
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no fuzz targets in fuzz/CMakeLists.txt" >&2
    exit 1
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMQA_FUZZ=ON -DMQA_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

status=0
for t in "${targets[@]}"; do
    work="$build/fuzz-run/$t"
    rm -rf "$work/corpus"
    mkdir -p "$work/corpus" "$work/crashes"
    # A target without seeds would start from nothing and say nothing of it.
    if [ -z "$(ls -A "$here/fuzz/corpus/$t" 2>/dev/null)" ]; then
        echo "fuzz.sh: no seeds for $t in fuzz/corpus/$t/" >&2
        status=1
        continue
    fi
    cp -r "$here/fuzz/corpus/$t/." "$work/corpus/"
    dict=()
    if [ -f "$here/fuzz/$t.dict" ]; then
        dict=(-dict="$here/fuzz/$t.dict")
    fi
    echo "== $t: ${seconds}s"
    if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$build/bin/$t" -max_total_time="$seconds" \
            -max_len=65536 -rss_limit_mb=2048 -timeout=10 "${dict[@]}" \
            -artifact_prefix="$work/crashes/" corpus >"$work/log.txt" 2>&1); then
        echo "fuzz.sh: $t crashed; see $work/log.txt and $work/crashes/" >&2
        tail -n 40 "$work/log.txt" >&2
        status=1
    else
        tail -n 2 "$work/log.txt"
    fi
done
exit $status
