#!/usr/bin/env bash
# Cross-builds the Windows client (preset `windows`) and runs its tests under
# Wine: a prefix made once in the build tree, one warm wine server for the
# whole run, a private X server (hidden windows and dialogs need a display).
# The WebView2 SDK comes from scripts/fetch-webview2-sdk.sh (restored once).
# The whole program on the stand-in engine (the ctest label `whole-program`)
# runs after the other tests, on its own. Each step's time is printed.
# Extra arguments go to ctest.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
step_started=$SECONDS
step_done() { echo "windows step $1: $((SECONDS - step_started)) s$([ "$2" -eq 0 ] || echo ", FAILED")"; step_started=$SECONDS; }
if [ "${1:-}" = "--no-build" ]; then
  shift
else
  sdk="$(scripts/fetch-webview2-sdk.sh)" || exit 1
  step_done "WebView2 SDK" 0
  cmake --preset windows -DWEBVIEW2_SDK_DIR="$sdk" || exit 1
  cmake --build --preset windows || { step_done "cross build" 1; exit 1; }
  step_done "cross build" 0
fi

export WINEPREFIX="$root/build/windows/wineprefix"
export WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
# No Mono or Gecko installs, and no menu entries written into the real home
# folder (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -z "${VELMORIA_WINE_UNDER_X:-}" ]; then
  # Everything below under one X server of its own.
  exec env VELMORIA_WINE_UNDER_X=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --no-build "$@"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
  wineserver -w
  step_done "Wine prefix" 0
fi
# No window manager here: unmanaged windows close at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# One warm-up start, so the tests do not each pay for the first one.
wine cmd /c exit >/dev/null 2>&1

status=0
# A test whose Wine process fails to start at all (seen once on a new
# prefix) gets one more run; a real fault fails both.
rc=0
ctest --preset windows -j4 --repeat until-pass:2 -LE whole-program "$@" || rc=1
step_done "unit and integration tests under Wine" $rc
[ $rc -eq 0 ] || status=1
rc=0
# The whole run must have it; a run narrowed with ctest's own arguments may
# leave it out.
no_tests=error
[ $# -eq 0 ] || no_tests=ignore
ctest --preset windows --repeat until-pass:2 --no-tests=$no_tests -L whole-program "$@" || rc=1
step_done "whole program on the stand-in engine" $rc
[ $rc -eq 0 ] || status=1
exit $status
