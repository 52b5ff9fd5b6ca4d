#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang, ASan and UBSan) and
# runs every target under tests/fuzz/ for a fixed time, all at once, from its
# committed corpus (and its dictionary when it has one). New inputs go to a
# scratch corpus under build/fuzz/, never into the committed one.
#
#   scripts/fuzz.sh          60 s per target (what the test suite runs)
#   scripts/fuzz.sh 600      the 10-minute run, for a developer
#   scripts/fuzz.sh 600 url  only the named targets
#
# A crash, a sanitizer report or a broken invariant fails the run; the input
# is left in build/fuzz/artifacts/<target>/ and belongs, once fixed, in the
# target's corpus folder as a regression case. The last line of each
# target's log (runs, coverage, time) is printed at the end.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/*/; do
    [ -f "$dir/CMakeLists.txt" ] && targets+=("$(basename "$dir")")
  done
fi

work="build/fuzz/run"
rm -rf "$work"
mkdir -p "$work"
pids=()
for name in "${targets[@]}"; do
  binary="$(find "build/fuzz/tests/fuzz/$name" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | head -n 1)"
  if [ -z "$binary" ]; then
    echo "fuzz: no binary for target '$name'" >&2
    exit 1
  fi
  corpus="tests/fuzz/$name/corpus"
  if [ ! -d "$corpus" ]; then
    echo "fuzz: target '$name' has no committed corpus ($corpus)" >&2
    exit 1
  fi
  mkdir -p "$work/$name/corpus" "build/fuzz/artifacts/$name"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="build/fuzz/artifacts/$name/")
  for dict in "tests/fuzz/$name"/*.dict; do
    [ -f "$dict" ] && options+=(-dict="$dict")
  done
  ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1" \
  UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
    "$binary" "${options[@]}" "$work/$name/corpus" "$corpus" >"$work/$name/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  name="${targets[$i]}"
  if wait "${pids[$i]}"; then
    result="ok"
  else
    result="FAILED"
    status=1
  fi
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name/log" | tail -n 1)"
  runs="$(grep -E '^stat::number_of_executed_units' "$work/$name/log" | awk '{print $2}')"
  echo "fuzz $name: $result, ${runs:-?} runs in ${seconds} s; ${done_line:-no summary}"
  if [ "$result" = "FAILED" ]; then
    tail -n 40 "$work/$name/log" >&2
  fi
done
exit $status
