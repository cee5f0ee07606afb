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
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=$?

if [ -x "$here/scripts/fuzz.sh" ]; then
    "$here/scripts/fuzz.sh" || status=$?
fi
exit $status
