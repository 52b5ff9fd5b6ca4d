#!/usr/bin/env bash
# Runs the Google Benchmark micro-benchmarks of the default build and writes
# a run record: the machine, the date, the commit, then each benchmark's
# median and spread over five repetitions. README.md's micro-benchmark table
# is taken from the committed record, docs/runs/micro-benchmarks.txt:
#
#   cmake --preset default && cmake --build --preset default
#   scripts/micro-bench-record.sh > docs/runs/micro-benchmarks.txt
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
commit="$(git rev-parse --short HEAD)"
git diff --quiet HEAD -- src bench || commit="$commit (with uncommitted changes)"
echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
echo "commit: $commit"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo "system: $(. /etc/os-release && echo "$PRETTY_NAME")"
for binary in build/default/bench/*/bench_* build/default/bench/*/*_bench; do
  [ -x "$binary" ] || continue
  echo
  echo "== ${binary#build/default/}"
  "$binary" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 2>/dev/null | grep -E '_(median|cv) ' || true
done
