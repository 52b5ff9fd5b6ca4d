#!/usr/bin/env bash
# The Windows program started for real under Wine with the SDK's own
# WebView2Loader.dll beside it and no engine runtime:
#   - the task dialog shows (a screenshot goes to <shots>); a second start
#     meanwhile hands over and ends with 0, the dialog stays; a click on its
#     link opens the address with the default handler and leaves it open;
#     Esc closes it; then the standard-error line and status 1;
#   - a runtime's registry entry without the runtime itself: the loader's
#     answer decides, so the dialog all the same;
#   - no loader beside the program, or a file there that is no loader: no
#     dialog, a line of its own naming the loader, status 1.
# (Standard error is in text mode: lines end in CR LF, compared without CR.)
# Usage: start_without_engine.sh <velmoria.exe> <the SDK's WebView2Loader.dll> <shots folder>
set -u
shots="$3"
run="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/wine-run.sh"
key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
work="$(mktemp -d)"
mkdir -p "$work/program" "$work/alone" "$work/broken"
cp "$1" "$work/program/velmoria.exe"
cp "$2" "$work/program/WebView2Loader.dll"
cp "$1" "$work/alone/velmoria.exe"
cp "$1" "$work/broken/velmoria.exe"
echo "not a DLL" > "$work/broken/WebView2Loader.dll"
exe="$work/program/velmoria.exe"
first_pid=""
cleanup() {
  [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null
  wine reg delete "$key" /f >/dev/null 2>&1
  wine reg delete 'HKCU\Software\Wine\WineBrowser' /v Browsers /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.err; do echo "--- $(basename "$f")"; cat "$f"; done; exit 1; }
mkdir -p "$shots"
wine reg delete "$key" /f >/dev/null 2>&1

# The default handler of https: a script that logs what it is given.
cat > "$work/browser" <<SCRIPT
#!/bin/sh
echo "\$@" >> "$work/opened"
SCRIPT
chmod +x "$work/browser"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$work/browser" /f >/dev/null 2>&1

"$run" "$exe" > "$work/first.out" 2> "$work/first.err" &
first_pid=$!
dialog="$(timeout 30 xdotool search --sync --name '^Error$' 2>/dev/null | head -1)"
[ -n "$dialog" ] || fail "no dialog titled Error within 30 s"
sleep 0.5
import -window root "$shots/missing-runtime-dialog.png" 2>/dev/null || fail "no screenshot"
echo "screenshot: $shots/missing-runtime-dialog.png"

started=$(date +%s%N)
"$run" "$exe" "velmoria://room/abc" > "$work/second.out" 2> "$work/second.err"
status=$?
took=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$status" -eq 0 ] || fail "the second copy ended with $status"
echo "second copy: status 0 after $took ms"
kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended after the second start"
xdotool search --name '^Error$' >/dev/null 2>&1 || fail "the dialog closed after the second start"

# The link: its first line sits below the second paragraph's text.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
for y in 66 70 74 62 78; do
  xdotool mousemove --window "$dialog" 120 "$y" click 1 2>/dev/null
  sleep 1
  [ -s "$work/opened" ] && break
done
[ -s "$work/opened" ] || fail "a click on the link opened nothing"
grep -q 'https://developer.microsoft.com/en-us/microsoft-edge/webview2/' "$work/opened" \
  || fail "the link opened $(cat "$work/opened")"
echo "link opened: $(head -1 "$work/opened")"
xdotool search --name '^Error$' >/dev/null 2>&1 || fail "the dialog closed after the link"

xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool key --window "$dialog" Escape 2>/dev/null
for _ in $(seq 50); do kill -0 "$first_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first_pid" 2>/dev/null && fail "Esc did not close the dialog"
wait "$first_pid"
status=$?
first_pid=""
[ "$status" -eq 1 ] || fail "the first copy ended with $status, not 1"
[ "$(tr -d "\r" < "$work/first.err")" = "Failed to setup app: Could not find the WebView2 Runtime." ] \
  || fail "standard error: $(cat "$work/first.err")"
echo "no runtime: dialog, Esc, status 1, standard error as expected"

# Waits for the missing-runtime dialog of the program `pid`, closes it with
# Esc and checks that the program then ends with status 1.
dismiss_dialog_and_check() {  # pid what
  local pid=$1 what=$2 dialog=""
  # Looked for again and again: a search while the windows of the dialog
  # before are being destroyed can end with an X error.
  for _ in $(seq 150); do
    dialog="$(xdotool search --name '^Error$' 2>/dev/null | head -1)"
    [ -n "$dialog" ] && break
    sleep 0.2
  done
  [ -n "$dialog" ] || fail "$what: no dialog titled Error within 30 s"
  sleep 0.5
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key --window "$dialog" Escape 2>/dev/null
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "$what: Esc did not close the dialog"; }
  wait "$pid"
  local status=$?
  [ "$status" -eq 1 ] || fail "$what: status $status, not 1"
}

# A runtime's registry entry, but no runtime: the loader says there is none.
# (Under Wine a dialog that opens right after another was closed with Esc
# sometimes closes at once by itself: a moment between them.)
sleep 2
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null 2>&1 || fail "reg add"
"$run" "$exe" > "$work/registered.out" 2> "$work/registered.err" &
dismiss_dialog_and_check $! "a registry entry without a runtime"
[ "$(tr -d "\r" < "$work/registered.err")" = "Failed to setup app: Could not find the WebView2 Runtime." ] \
  || fail "a registry entry without a runtime, standard error: $(cat "$work/registered.err")"
wine reg delete "$key" /f >/dev/null 2>&1
echo "a registry entry without a runtime: the loader decides, dialog, status 1"

# No loader, or a file that is none: its own line, no dialog.
for folder in alone broken; do
  "$run" "$work/$folder/velmoria.exe" > "$work/$folder.out" 2> "$work/$folder.err" &
  pid=$!
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "$folder: the program did not end (a dialog?)"
  fi
  wait "$pid"
  status=$?
  line="$(tr -d "\r" < "$work/$folder.err")"
  [ "$status" -eq 1 ] || fail "$folder: status $status, not 1"
  case "$line" in
    "Failed to setup app: "*WebView2Loader.dll*) ;;
    *) fail "$folder: standard error '$line'" ;;
  esac
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "$folder: more than one line: $line"
  case "$line" in *"Could not find the WebView2 Runtime"*) fail "$folder: said the runtime is missing: $line" ;; esac
  echo "$folder: status 1, $line"
done
