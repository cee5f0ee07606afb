#!/usr/bin/env bash
# GetProjeto under 1/4/16/64 loopback clients on a PostgreSQL server of its
# own (beside pgbench running the same SELECT), on a Firebird server of its
# own and on SQLite, each figure the median and spread of MQA_BENCH_RUNS runs.
# Use an optimised build:
#
#   BUILD_DIR=build bench/throughput.sh [pg|fb|sqlite]...
#
# MQA_BENCH_* (see bench_throughput.cpp) pass through.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$here/build}" && pwd)
runner=$build/bin/bench_throughput
[ -x "$runner" ] || { echo "throughput.sh: $runner not built (MQA_BENCH=ON)" >&2; exit 1; }
command -v "${MQA_PGBENCH:-pgbench}" >/dev/null || { echo "throughput.sh: pgbench not found" >&2; exit 1; }
[ $# -gt 0 ] || set -- pg sqlite

work=$(mktemp -d "${TMPDIR:-/tmp}/throughput.XXXXXX")
chmod 755 "$work"
env=$work/pg.env
fbenv=$work/fb.env
cleanup() {
    [ -f "$env" ] && "$here/scripts/pgserver.sh" stop "$env" >/dev/null 2>&1 || true
    [ -f "$fbenv" ] && "$here/scripts/fbserver.sh" stop "$fbenv" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

export MQA_BUILD_DIR=$build MQA_SOURCE_DIR=$here
for target in "$@"; do
    case $target in
    pg)
        "$here/scripts/pgserver.sh" start "$env"
        (
            # shellcheck disable=SC1090
            . "$env"
            export MQA_TEST_PG MQA_PG_DATA
            MQA_BENCH_DRIVER=QPSQL "$runner"
        )
        "$here/scripts/pgserver.sh" stop "$env"
        ;;
    fb)
        "$here/scripts/fbserver.sh" start "$fbenv"
        (
            # shellcheck disable=SC1090
            . "$fbenv"
            export MQA_TEST_FB MQA_FB_DATA
            MQA_BENCH_DRIVER=QIBASE "$runner"
        )
        "$here/scripts/fbserver.sh" stop "$fbenv"
        rm -f "$fbenv"
        ;;
    sqlite) MQA_BENCH_DRIVER=QSQLITE "$runner" ;;
    *) echo "throughput.sh: unknown target $target (pg, fb, sqlite)" >&2; exit 2 ;;
    esac
done
