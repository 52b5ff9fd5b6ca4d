#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the
# whole test suite: the end-to-end scenarios (their summary lines shown), the
# unit and integration tests, the Debian package (scripts/test-package.sh),
# the Windows build with its tests and its installer under Wine
# (scripts/windows-tests.sh, scripts/test-windows-installer.sh), the same
# unit and integration tests built with
# AddressSanitizer and UBSan (scripts/asan-tests.sh), and every fuzz target
# for 60 s (scripts/fuzz.sh). Set SKIP_SANITIZERS=1 or SKIP_FUZZ=1 to leave
# those steps out of a local run; CI runs them all. Under CI=true (set by
# .ci/run) a test that cannot run is a failure, not a skip: the end-to-end
# run without namespaces or without a binary, the GUI tests without an X
# display, the frame script's test without Node.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# Each step's time is printed after it, and all of them again at the end.
times=()
timed() {
  local name="$1" started=$SECONDS rc=0
  shift
  "$@" || rc=$?
  times+=("$name: $((SECONDS - started)) s$([ $rc -eq 0 ] || echo ", FAILED")")
  echo "step ${times[-1]}"
  return $rc
}
timed "install packages" scripts/install-deps.sh scripts/deps-build.txt scripts/deps-test.txt scripts/deps-windows.txt || exit 1
timed "configure" cmake --preset default || exit 1
timed "build" cmake --build --preset default || exit 1
export E2E_REQUIRE_CLIENT=1
status=0
# One pass per engine of the client, each with its own summary line
# ("engine gtk: N passed, ...").
timed "end-to-end scenarios on WebKitGTK" ctest --preset default --timeout 900 -R '^e2e$' --verbose "$@" || status=1
timed "end-to-end scenarios on Chromium" ctest --preset default --timeout 900 -R '^e2e-chromium$' --verbose "$@" || status=1
# The Debian package, installed and removed as a user would.
timed "Debian package" scripts/test-package.sh || status=1
if [ "${SKIP_SANITIZERS:-0}" != 1 ] || [ "${CI:-}" = true ]; then
  timed "asan build and tests" scripts/asan-tests.sh || status=1
fi
if [ "${SKIP_FUZZ:-0}" != 1 ] || [ "${CI:-}" = true ]; then
  timed "fuzz build and 60 s per target" scripts/fuzz.sh 60 || status=1
fi
timed "Windows build and tests under Wine" scripts/windows-tests.sh || status=1
timed "Windows installer under Wine" scripts/windows-installer.sh || status=1
timed "unit and integration tests" ctest --preset default --timeout 900 -LE e2e "$@" || status=1
printf 'step times:\n'
printf '  %s\n' "${times[@]}"
exit $status
