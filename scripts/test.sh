#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers and
# runs every test: unit and widget tests on the offscreen platform, server
# tests over loopback against SQLite and against throw-away PostgreSQL and
# Firebird servers started here, the end-to-end runs under Xvfb, and a short run of each
# fuzz target. Any sanitizer report, from a test or from a process it starts,
# fails the run (tests/sanitizers/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# A run that cannot get as far as the tests still ends in one closing line.
fail_early() {
    echo "tests: não executados: $1" >&2
    echo "tests: 0 passed, 1 failed"
    exit 1
}
# Firebird's engine, opened in process (the package's install sets its
# SYSDBA password that way), leaves its lock folder /tmp/firebird behind; the
# distribution's instance is never started here, so a folder this run made
# goes again at the end.
fblock_before=0
if [ -e /tmp/firebird ]; then fblock_before=1; fi
"$here/scripts/deps.sh" --test || fail_early "a instalação dos pacotes falhou"

# A build folder of its own: the run command and the benchmarks keep the
# optimised build in build/.
export BUILD_DIR=${BUILD_DIR:-$here/build-sanitize}
"$here/scripts/build.sh" -DMQA_WERROR=ON -DMQA_SANITIZE=ON -DMQA_BENCH=OFF \
    || fail_early "a compilação com os sanitizadores falhou"
sanlogs=$BUILD_DIR/sanitizer-logs
rm -rf "$sanlogs"

# The optimiser sees warnings that the instrumented build does not (value
# ranges, string truncation): everything, benchmarks included, compiled once
# more at -O2 with warnings as errors. No debug information: only the
# warnings are wanted from it, and it halves the time on a small machine.
if [ "${MQA_TEST_OPTIMISED:-1}" = 1 ]; then
    BUILD_DIR=${WERROR_BUILD_DIR:-$here/build-werror} BUILD_TYPE=RelWithDebInfo \
        "$here/scripts/build.sh" -DMQA_WERROR=ON -DMQA_BENCH=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
        || fail_early "a compilação otimizada com -Werror falhou"
fi

# A PostgreSQL server of our own: unprivileged user, throw-away data folder,
# loopback port. Its connection settings reach the tests through MQA_TEST_PG.
pgenv=$(mktemp)
fbenv=$(mktemp)
trap '"$here/scripts/pgserver.sh" stop "$pgenv" || true; "$here/scripts/fbserver.sh" stop "$fbenv" || true; rm -f "$pgenv" "$fbenv"; if [ "$fblock_before" = 0 ]; then rm -rf /tmp/firebird 2>/dev/null || sudo -n rm -rf /tmp/firebird 2>/dev/null || true; fi' EXIT
"$here/scripts/pgserver.sh" start "$pgenv" || fail_early "o servidor PostgreSQL dos testes não iniciou"
# shellcheck disable=SC1090
. "$pgenv"
export MQA_TEST_PG MQA_REQUIRE_PG=1
# The same for Firebird: its own folder, security database and SYSDBA
# password; the tests reach it through MQA_TEST_FB and MQA_FB_DATA.
"$here/scripts/fbserver.sh" start "$fbenv" || fail_early "o servidor Firebird dos testes não iniciou"
# shellcheck disable=SC1090
. "$fbenv"
export MQA_TEST_FB MQA_FB_DATA MQA_REQUIRE_FB=1

status=0
ctestlog=$(mktemp)
set +e
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 900) 2>&1 | tee "$ctestlog"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
set -e

# Each test's launcher already failed it for the reports written while it
# ran; a report found here came later, from a process that outlived its test.
late=0
mapfile -t latereports < <(find "$sanlogs" -type d -name reported -prune -o -type f -print 2>/dev/null)
if [ ${#latereports[@]} -gt 0 ]; then
    late=1
    status=1
    for r in "${latereports[@]}"; do
        echo "== sanitizer report after its test ended: $r" >&2
        cat "$r" >&2
    done
fi

fuzzran=0 fuzzfailed=0
if [ -x "$here/scripts/fuzz.sh" ]; then
    fuzzran=1
    "$here/scripts/fuzz.sh" || { status=1; fuzzfailed=1; }
fi

# One closing line for the whole run: CTest's counts, the fuzz runs as one more.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctestlog" | tail -n 1)
rm -f "$ctestlog"
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
[ -n "$total" ] || { total=0; failed=0; status=1; }
echo "tests: $((total - failed + fuzzran - fuzzfailed)) passed, $((failed + fuzzfailed + late)) failed"
exit $status
