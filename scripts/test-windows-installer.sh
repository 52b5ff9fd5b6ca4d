#!/usr/bin/env bash
# The Windows installer under Wine, as a user runs it: a silent per-user
# install writes the program with the engine's loader beside it (the SDK's
# own WebView2Loader.dll and the package's licence text, when
# EXPECTED_LOADER_PACKAGE names the package folder they must equal), the
# Start-menu shortcut, the installed-programs
# entry and exactly the registry layout of the velmoria: scheme; the
# installed program starts; the silent uninstall removes the files, the
# shortcut and every key it wrote, and nothing else.
#   scripts/test-windows-installer.sh SETUP.EXE [PREFIX-DIR]
# Runs under Xvfb (Wine needs a display for windows); the prefix is made anew,
# and Wine gets a home folder of its own, which must stay empty: with Wine's
# menu builder off, nothing (menu entries, icons, file-type associations)
# lands outside the prefix.
set -uo pipefail
setup="$(realpath "${1:?usage: test-windows-installer.sh SETUP.EXE [PREFIX-DIR]}")"
work="$(realpath -m "${2:-$(dirname "$setup")/installer-test}")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { echo "installer: FAIL: $*"; status=1; }
status=0

if [ -z "${INSIDE_XVFB:-}" ]; then
  export INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$setup" "$work"
fi
rm -rf "$work"; mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LANG=C.UTF-8
# No Mono or Gecko installs; the shortcut the installer makes must not become
# a menu entry in the home folder (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DESKTOP_DIR
mkdir -p "$HOME"
wineboot -i >"$work/wineboot.log" 2>&1 || { echo "installer: FAIL: wineboot"; exit 1; }
wineserver -w

users="$WINEPREFIX/drive_c/users"
user="$(ls "$users" | grep -v '^Public$' | head -1)"
home_win="C:\\users\\$user"
install_dir="$users/$user/AppData/Local/Programs/Velmoria"
install_win="$home_win\\AppData\\Local\\Programs\\Velmoria"
shortcut="$users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velmoria.lnk"
exe_win="$install_win\\velmoria.exe"

export_hkcu() { rm -f "$1"; wine reg export HKCU "$(winepath -w "$1")" /y >/dev/null 2>&1; wineserver -w
                iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r' | grep -v '^#time=' > "$1.txt"; }
# Every Windows user has these two keys (a fresh prefix does not yet): the
# installer writes below them and leaves them.
wine reg add 'HKCU\Software\Classes' /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null 2>&1
wineserver -w
export_hkcu "$work/before.reg"

wine "$setup" /S; wineserver -w
echo "installer: $(basename "$setup"), $(du -k "$setup" | cut -f1) KiB"
[ -f "$install_dir/velmoria.exe" ] || fail "no velmoria.exe in $install_dir"
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller in $install_dir"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
if [ -n "${EXPECTED_LOADER_PACKAGE:-}" ]; then
  for pair in "WebView2Loader.dll:build/native/x64/WebView2Loader.dll" \
              "WebView2Loader.LICENSE.txt:LICENSE.txt" "WebView2Loader.NOTICE.txt:NOTICE.txt"; do
    installed="$install_dir/${pair%%:*}"
    if [ ! -f "$installed" ]; then
      fail "no ${pair%%:*} beside velmoria.exe"
    elif ! cmp -s "$installed" "$EXPECTED_LOADER_PACKAGE/${pair#*:}"; then
      fail "${pair%%:*} is not the package's ${pair#*:}"
    fi
  done
fi

# One value, byte for byte, as the registry tool reads it back.
value() {  # key name(or empty for the default) expected
  local got
  if [ -z "$2" ]; then got="$(wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^    (Default)    REG_SZ    //p')"
  else got="$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^    $2    REG_[A-Z_0-9]*    //p")"; fi
  if [ "$got" != "$3" ]; then fail "$1 [${2:-(default)}] is '$got', not '$3'"; fi
}
scheme='HKCU\Software\Classes\velmoria'
value "$scheme" "" "URL:com.velmoria.desktop protocol"
wine reg query "$scheme" /v "URL Protocol" 2>/dev/null | tr -d '\r' | grep -qx '    URL Protocol    REG_SZ    ' \
  || fail "$scheme [URL Protocol] is not the empty string"
value "$scheme\\DefaultIcon" "" "$exe_win,0"
value "$scheme\\shell\\open\\command" "" "\"$exe_win\" \"%1\""
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.velmoria.desktop'
value "$uninstall" DisplayName "Velmoria"
value "$uninstall" DisplayVersion "1.1.0"
value "$uninstall" Publisher "Velmoria Labs"
value "$uninstall" DisplayIcon "$exe_win,0"
value "$uninstall" UninstallString "\"$install_win\\uninstall.exe\""

# The installed program starts (see the Windows start-up check).
if [ -n "${INSTALLED_START_CHECK:-}" ]; then
  "$INSTALLED_START_CHECK" "$install_dir/velmoria.exe" || fail "the installed velmoria.exe did not start as expected"
fi

wine "$install_win\\uninstall.exe" /S; wineserver -w
[ ! -e "$install_dir" ] || fail "left after uninstall: $(ls -A "$install_dir")"
[ ! -e "$shortcut" ] || fail "the shortcut is left after uninstall"
export_hkcu "$work/after.reg"
if ! diff -u "$work/before.reg.txt" "$work/after.reg.txt" >"$work/registry.diff"; then
  fail "the user's registry differs after uninstall:"; sed 's/^/  /' "$work/registry.diff" | head -40
fi
wineserver -k 2>/dev/null
left="$(cd "$HOME" && find . -mindepth 1 | sort)"
[ -z "$left" ] || fail "Wine wrote outside its prefix, into the home folder: $(echo $left | head -c 400)"
[ $status -eq 0 ] && echo "installer: PASS"
exit $status
