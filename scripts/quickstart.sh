#!/usr/bin/env bash
# Installs what the build needs, builds the client alone (the program, the
# client module it loads and the engine's web process extension; no tests or
# benchmarks) and starts it. Arguments go to the client.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh scripts/deps-build.txt
cmake --preset default
cmake --build --preset default --target velmoria
exec build/default/src/velmoria "$@"
