#!/usr/bin/env bash
# Installs what the build needs, builds the client and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh scripts/deps-build.txt
cmake --preset default
cmake --build --preset default
bin="build/default/src/velmoria"
if [ ! -x "$bin" ]; then
  echo "Built the libraries and tools; the client executable is not part of this build yet." >&2
  exit 0
fi
exec "$bin" "$@"
