#!/usr/bin/env bash
# Builds the Debian package and tries it the way a user gets it: the desktop
# entry, the software-centre entry and the package pass their checkers; the
# package installs with apt-get (its dependencies from the archive), the
# installed /usr/bin/velmoria passes the end-to-end start-up scenario (and on
# Chromium, which the package depends on, the call scenario), a fresh
# user's default handler of velmoria: links is its desktop entry, and
# apt-get remove leaves none of its files behind. Needs root (or sudo) for
# apt-get; expects a configured and built `default` preset.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
fail() { echo "package: FAIL: $*"; exit 1; }

cmake --build --preset default --target package >/dev/null || fail "cpack could not build the package"
deb="$(ls build/default/velmoria_*_amd64.deb 2>/dev/null | head -1)"
[ -n "$deb" ] || fail "no package was made"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

desktop-file-validate packaging/velmoria.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net packaging/com.velmoria.desktop.metainfo.xml || fail "appstreamcli validate"
# Errors and warnings fail; the remaining tags are informational.
lint="$(lintian --allow-root "$deb" 2>&1)"
echo "$lint" | sed 's/^/  lintian: /'
if echo "$lint" | grep -Eq '^[EW]: '; then fail "lintian reports errors or warnings"; fi

if dpkg-query -W -f='${db:Status-Status}' velmoria 2>/dev/null | grep -q installed; then
  fail "a velmoria package is installed already; remove it first"
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "./$deb" >/dev/null || fail "apt-get install"
mapfile -t files < <(dpkg -L velmoria | while read -r f; do [ -f "$f" ] && echo "$f"; done)
status=0
[ -x /usr/bin/velmoria ] || { echo "package: FAIL: no /usr/bin/velmoria"; status=1; }

# The installed program against the stand-in service: the start-up scenario
# on both engines, and on Chromium (the package's engine, which it depends
# on) the call scenario, whose page the installed client shows in a call with a second
# peer (its screenshot: tests/e2e/artifacts/package-chromium/call_with_a_second_peer/call.png).
if ! E2E_REQUIRE_CLIENT=1 tests/e2e/run.py --engine gtk --client /usr/bin/velmoria \
    --artifacts tests/e2e/artifacts/package -k start_without_arguments; then
  echo "package: FAIL: the installed client failed the start-up scenario on WebKitGTK"; status=1
fi
chromium_scenarios=(-k call_with_a_second_peer -k start_without_arguments)
if ! E2E_REQUIRE_CLIENT=1 tests/e2e/run.py --engine chromium --client /usr/bin/velmoria \
    --artifacts tests/e2e/artifacts/package-chromium "${chromium_scenarios[@]}"; then
  echo "package: FAIL: the installed client failed the start-up or the call scenario on Chromium"; status=1
fi

# A fresh user: no configuration of their own, the system's entries only.
fresh="$(mktemp -d)"
handler="$(env -i HOME="$fresh" PATH=/usr/bin:/bin XDG_DATA_DIRS=/usr/local/share:/usr/share \
           xdg-mime query default x-scheme-handler/velmoria 2>/dev/null)"
rm -rf "$fresh"
if [ "$handler" != "velmoria.desktop" ]; then
  echo "package: FAIL: a fresh user's handler of velmoria: links is '$handler'"; status=1
else
  echo "package: a fresh user's handler of velmoria: links is $handler"
fi

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq velmoria >/dev/null || { echo "package: FAIL: apt-get remove"; status=1; }
left=()
for f in "${files[@]}"; do [ -e "$f" ] && left+=("$f"); done
if [ ${#left[@]} -ne 0 ]; then
  echo "package: FAIL: left after removal: ${left[*]}"; status=1
else
  echo "package: removal left none of its ${#files[@]} files"
fi
[ $status -eq 0 ] && echo "package: PASS"
exit $status
