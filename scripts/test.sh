#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite: unit and integration tests, then the end-to-end scenarios.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh scripts/deps-build.txt scripts/deps-test.txt
cmake --preset default
cmake --build --preset default
export E2E_REQUIRE_CLIENT=1
ctest --preset default --timeout 900 "$@"
