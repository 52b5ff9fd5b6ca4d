#!/usr/bin/env bash
# Builds the Windows installer (the `installer` target of the `windows`
# preset, Debian's NSIS) and tries it under Wine with
# scripts/test-windows-installer.sh: the loader beside the program must be
# the SDK package's own, and the installed velmoria.exe, through that real
# loader with no runtime, must take the missing-runtime path (its dialog,
# dismissed with Esc, then the standard-error line and status 1).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
sdk="$(scripts/fetch-webview2-sdk.sh)" || exit 1
cmake --preset windows -DWEBVIEW2_SDK_DIR="$sdk" >/dev/null || exit 1
cmake --build --preset windows --target installer || exit 1
setup="$(ls build/windows/velmoria-*-setup.exe 2>/dev/null | head -1)"
[ -n "$setup" ] || { echo "installer: FAIL: no setup program was made"; exit 1; }
EXPECTED_LOADER_PACKAGE="$sdk" INSTALLED_START_CHECK="$root/scripts/windows-start-check.sh" \
  exec scripts/test-windows-installer.sh "$setup" build/windows/installer-test
