#!/usr/bin/env bash
# Cross-builds the Windows client (preset `windows`) and runs its tests under
# Wine: a prefix made once in the build tree, one warm wine server for the
# whole run, a private X server (hidden windows and dialogs need a display).
# The WebView2 SDK comes from scripts/fetch-webview2-sdk.sh (restored once).
# Extra arguments go to ctest.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if [ "${1:-}" = "--no-build" ]; then
  shift
else
  sdk="$(scripts/fetch-webview2-sdk.sh)" || exit 1
  cmake --preset windows -DWEBVIEW2_SDK_DIR="$sdk" || exit 1
  cmake --build --preset windows || exit 1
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
ctest --preset windows -j4 --repeat until-pass:2 "$@" || status=1
exit $status
