#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite: the end-to-end scenarios (their summary lines shown), the
# unit and integration tests, then the Windows build and its tests under Wine
# (scripts/windows-tests.sh).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh scripts/deps-build.txt scripts/deps-test.txt scripts/deps-windows.txt || exit 1
cmake --preset default || exit 1
cmake --build --preset default || exit 1
export E2E_REQUIRE_CLIENT=1
status=0
ctest --preset default --timeout 900 -L e2e --verbose "$@" || status=1
ctest --preset default --timeout 900 -LE e2e "$@" || status=1
echo "== Windows build, tests under Wine"
windows_start=$(date +%s)
scripts/windows-tests.sh || status=1
echo "== Windows step took $(( $(date +%s) - windows_start )) s"
exit $status
