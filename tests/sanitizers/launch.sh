#!/usr/bin/env bash
# Runs one test of a sanitizer build:  launch.sh <log folder> <program> [args]
#
# The test and every process it starts (appserver, the shell) inherit the
# options below, so any report ends the process with a failure, and each
# report lands in a file of the log folder whatever the process's stderr was
# tied to. The test fails when the folder holds a report afterwards, even if
# only a child wrote it; the reports are printed on stderr and then moved
# into reported/, so the test command can tell them from late ones.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
logs=$1
shift
rm -rf "$logs"
mkdir -p "$logs"

# Ours come last: an option of the caller's cannot switch halting off.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:log_exe_name=1:log_path=$logs/asan"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0:suppressions=$here/lsan.supp"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1:log_exe_name=1:log_path=$logs/ubsan"

"$@"
status=$?

shopt -s nullglob
reports=("$logs"/asan.* "$logs"/ubsan.*)
if [ ${#reports[@]} -gt 0 ]; then
    mkdir -p "$logs/reported"
    for r in "${reports[@]}"; do
        echo "== sanitizer report $(basename "$r"):" >&2
        cat "$r" >&2
        mv "$r" "$logs/reported/"
    done
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
