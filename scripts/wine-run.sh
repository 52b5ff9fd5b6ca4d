#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: the cross-compiling
# emulator of the `windows` preset, so ctest runs every Windows test through
# it. The prefix lives in the build tree (scripts/windows-tests.sh makes it);
# WINEPREFIX set by the caller wins. Wine's menu builder stays off whatever
# the caller asks for: it would write menu entries, icons and file-type
# associations into the user's real home folder.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/../build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
exec wine "$@"
