#!/usr/bin/env bash
# Builds everything and runs every test: unit and widget tests on the
# offscreen platform, server tests over loopback against SQLite and against a
# throw-away PostgreSQL server started here, the end-to-end runs under Xvfb,
# and a short run of each fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh" --test

export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh" -DMQA_WERROR=ON

# A PostgreSQL server of our own: unprivileged user, throw-away data folder,
# loopback port. Its connection settings reach the tests through MQA_TEST_PG.
pgenv=$(mktemp)
"$here/scripts/pgserver.sh" start "$pgenv"
trap '"$here/scripts/pgserver.sh" stop "$pgenv" || true; rm -f "$pgenv"' EXIT
# shellcheck disable=SC1090
. "$pgenv"
export MQA_TEST_PG MQA_REQUIRE_PG=1

status=0
ctestlog=$(mktemp)
set +e
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 900) 2>&1 | tee "$ctestlog"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
set -e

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
echo "tests: $((total - failed + fuzzran - fuzzfailed)) passed, $((failed + fuzzfailed)) failed"
exit $status
