#!/usr/bin/env bash
# The whole Windows program under Wine on the stand-in engine: velmoria.exe
# copied into a test folder with the stand-in's WebView2Loader.dll beside it,
# so the program loads it exactly as it loads the real loader. The engine's
# record (VELMORIA_STANDIN_LOG) tells what the program asked of it.
#   - the main window appears, frameless at 1280 by 800, centred;
#   - the engine's data folder is under the local (not roaming) folder;
#   - the splash page is requested from the asset host and served;
#   - the start URL is navigated; a second start with a link hands over
#     (status 0) and the main window navigates to the link's page;
#   - closing the window ends the program with status 0 and leaves the
#     state file in the prefix's roaming folder;
#   - a start with a link navigates to the link's page instead of the home.
# Usage: whole_program.sh <velmoria.exe> <stand-in WebView2Loader.dll> <work folder>
# Runs under the X server and Wine prefix of scripts/windows-tests.sh.
set -u
exe="$1"
loader="$2"
work="$3"
run="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/wine-run.sh"
program_pid=""
fail() {
  echo "FAIL: $*"
  echo "--- engine record"; tail -40 "$log" 2>/dev/null
  echo "--- standard error"; cat "$work"/*.err 2>/dev/null
  exit 1
}
cleanup() { [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null; }
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/program"
cp "$exe" "$work/program/velmoria.exe"
cp "$loader" "$work/program/WebView2Loader.dll"
prefix="${WINEPREFIX:?WINEPREFIX is set by scripts/windows-tests.sh}"
user="$(ls "$prefix/drive_c/users" | grep -v '^Public$' | head -1)"
state="$prefix/drive_c/users/$user/AppData/Roaming/com.velmoria.desktop/.window-state.json"
rm -f "$state"
log="$work/engine.log"
log_win="$(winepath -w "$log" 2>/dev/null)"
[ -n "$log_win" ] || fail "winepath"

# Waits up to $2 seconds for a line of the record matching the regular
# expression $1 (grep -E).
wait_for_record() {
  for _ in $(seq $(( $2 * 10 ))); do
    grep -Eq "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
start_program() {  # name [argument]
  VELMORIA_STANDIN_LOG="$log_win" "$run" "$work/program/velmoria.exe" "${@:2}" \
    >"$work/$1.out" 2>"$work/$1.err" &
  program_pid=$!
}
stop_program() {  # name: closes the main window as its close box does, then waits
  wine taskkill /IM velmoria.exe >/dev/null 2>&1
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program_pid" 2>/dev/null; then fail "$1: the program did not end after its window was closed"; fi
  wait "$program_pid"
  local status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "$1: the program ended with status $status"
}

started=$(date +%s%N)
start_program first
window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmoria$' 2>/dev/null | head -1)"
[ -n "$window" ] || fail "no visible window titled Velmoria within 30 s"
echo "main window after $(( ($(date +%s%N) - started) / 1000000 )) ms"
# The window as the engine found it when it made the web view: its inner
# area in screen coordinates and whether it has a title bar.
wait_for_record "^engine: web view for the window 'Velmoria': " 30 || fail "no web view was made for the main window"
placed="$(grep -E "^engine: web view for the window 'Velmoria': " "$log" | head -1)"
read -r inner_width inner_height inner_x inner_y < <(echo "$placed" | sed -E 's/.*inner ([0-9]+)x([0-9]+) at (-?[0-9]+),(-?[0-9]+).*/\1 \2 \3 \4/')
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
[ "$inner_width" = 1280 ] && [ "$inner_height" = 800 ] || fail "the inner area is ${inner_width}x${inner_height}: $placed"
case "$placed" in *", no title bar, visible") ;; *) fail "not a visible frameless window: $placed" ;; esac
expected_x=$(( (screen_width - 1280) / 2 ))
expected_y=$(( (screen_height - 800) / 2 ))
[ $(( inner_x - expected_x )) -ge -1 ] && [ $(( inner_x - expected_x )) -le 1 ] && [ $(( inner_y - expected_y )) -ge -1 ] \
  && [ $(( inner_y - expected_y )) -le 1 ] || fail "the window is at $inner_x,$inner_y, not centred at $expected_x,$expected_y"
eval "$(xdotool getwindowgeometry --shell "$window")"
# Without a window manager the X window is the whole Win32 window: a title
# bar would make it far taller than the inner area.
[ $(( HEIGHT - 800 )) -lt 20 ] || fail "the X window is ${WIDTH}x${HEIGHT}: a native frame?"
echo "main window: inner 1280x800 at $inner_x,$inner_y on a ${screen_width}x${screen_height} screen, no title bar (X window ${WIDTH}x${HEIGHT})"

wait_for_record "^CreateCoreWebView2EnvironmentWithOptions\(" 20 || fail "no engine environment was asked for"
data_line="$(grep -E "^CreateCoreWebView2EnvironmentWithOptions\(" "$log" | head -1)"
echo "$data_line" | grep -q "AppData\\\\Local\\\\" || fail "the engine's data folder is not in the local folder: $data_line"
echo "$data_line" | grep -q "arguments '--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection'" \
  || fail "the engine's arguments are not the shell's defaults: $data_line"
wait_for_record "^engine: resource request http://velmoria\.localhost/index\.html -> 200 text/html" 20 \
  || fail "the splash page was not served from the asset host"
echo "splash: $(grep -E '^engine: resource request http://velmoria\.localhost/index\.html' "$log" | head -1)"
wait_for_record "^ICoreWebView2::Navigate\(https://velmoria\.com/\)" 20 || fail "the start URL was not navigated"
echo "start URL navigated: https://velmoria.com/"

"$run" "$work/program/velmoria.exe" "velmoria://room/abc?x=1" >"$work/second.out" 2>"$work/second.err"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status"
wait_for_record "^ICoreWebView2::Navigate\(https://velmoria\.com/room/abc\?x=1\)" 20 \
  || fail "the second start's link did not navigate the main window"
echo "second start: status 0, main window navigated to https://velmoria.com/room/abc?x=1"

stop_program first
[ -s "$state" ] || fail "no state file at $state after the close"
grep -q '"main"' "$state" || fail "the state file holds no main window: $(cat "$state")"
echo "closed: status 0, state file $(basename "$state") in the roaming folder: $(tr -d '\n' < "$state" | head -c 200)"

# A start with a link: the first page after the splash page is the link's.
cat "$log" >> "$work/all.log"
: > "$log"
start_program linked "velmoria://room/xyz"
wait_for_record "^ICoreWebView2::Navigate\(https://" 30 || fail "nothing was navigated on a start with a link"
first_navigation="$(grep -E '^ICoreWebView2::Navigate\(https://' "$log" | head -1)"
[ "$first_navigation" = "ICoreWebView2::Navigate(https://velmoria.com/room/xyz)" ] \
  || fail "a start with a link first navigated: $first_navigation"
echo "start with a link: $first_navigation"
stop_program linked

cat "$log" >> "$work/all.log"
if grep -q '^unimplemented: ' "$work/all.log"; then
  fail "the program called what the stand-in does not model: $(grep '^unimplemented: ' "$work/all.log" | sort -u | tr '\n' ' ')"
fi
echo "whole program on the stand-in engine: PASS"
