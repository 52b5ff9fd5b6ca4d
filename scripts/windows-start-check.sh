#!/usr/bin/env bash
# The installed velmoria.exe started under Wine (WINEPREFIX and the X
# display from the caller) on a machine without the engine's runtime: the
# dialog titled "Error" shows, Esc closes it, the program writes its one
# standard-error line and ends with status 1.
#   windows-start-check.sh <installed velmoria.exe (Unix path)>
set -u
exe="$1"
err="$(mktemp)"
WINEDEBUG=-all wine "$exe" >/dev/null 2>"$err" &
pid=$!
dialog="$(timeout 30 xdotool search --sync --name '^Error$' 2>/dev/null | head -1)"
if [ -z "$dialog" ]; then
  echo "start check: no dialog titled Error within 30 s"; kill "$pid" 2>/dev/null; rm -f "$err"; exit 1
fi
sleep 0.5
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool key --window "$dialog" Escape 2>/dev/null
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "start check: Esc did not close the dialog"; kill "$pid"; rm -f "$err"; exit 1; fi
wait "$pid"; status=$?
line="$(tr -d '\r' < "$err")"; rm -f "$err"
[ "$status" -eq 1 ] || { echo "start check: status $status, not 1"; exit 1; }
[ "$line" = "Failed to setup app: Could not find the WebView2 Runtime." ] || { echo "start check: standard error '$line'"; exit 1; }
echo "installer: the installed velmoria.exe shows the missing-runtime dialog, then status 1 and its line"
