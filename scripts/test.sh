#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite: the end-to-end scenarios (their summary lines shown), then
# the unit and integration tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh scripts/deps-build.txt scripts/deps-test.txt || exit 1
cmake --preset default || exit 1
cmake --build --preset default || exit 1
export E2E_REQUIRE_CLIENT=1
status=0
ctest --preset default --timeout 900 -L e2e --verbose "$@" || status=1
# The Debian package, installed and removed as a user would.
scripts/test-package.sh || status=1
ctest --preset default --timeout 900 -LE e2e "$@" || status=1
exit $status
