#!/usr/bin/env bash
# Builds the "asan" preset (AddressSanitizer with UBSan) and runs the unit and
# integration tests under it. The end-to-end scenarios are left out: each
# starts the client many times in its own namespaces, and under ASan that
# takes longer than the rest of CI together.
#
# Any sanitizer report fails the run, also one from a child process whose
# exit status a test does not look at: ASan and LeakSanitizer write every
# report to a file in build/asan/sanitizer-reports/ (UBSan, linked in with
# ASan, keeps writing to standard error, so the tests' logged output is
# searched for its reports too), and the run fails when there is one.
# Leak reports from inside GTK's and the web engine's own libraries are
# suppressed (tests/sanitizers/lsan.supp); none of our code is.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh scripts/deps-build.txt scripts/deps-test.txt || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1

reports="$root/build/asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# fast_unwind_on_malloc=0: the system libraries have no frame pointers, and
# without a full stack their leaks would not match the suppressions.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
status=0
ctest --test-dir build/asan --timeout 900 -LE e2e -j"$(nproc)" --output-on-failure "$@" || status=1
if compgen -G "$reports/*" >/dev/null; then
  echo "asan: sanitizer reports were written:" >&2
  for report in "$reports"/*; do
    echo "--- $report" >&2
    head -n 60 "$report" >&2
  done
  status=1
fi
if grep -nE "runtime error:|ERROR: (Address|Leak)Sanitizer" \
     build/asan/Testing/Temporary/LastTest.log >&2; then
  echo "asan: sanitizer reports in the tests' output (build/asan/Testing/Temporary/LastTest.log)" >&2
  status=1
fi
[ $status -eq 0 ] && echo "asan: unit and integration tests clean under ASan and UBSan"
exit $status
