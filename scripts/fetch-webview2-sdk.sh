#!/usr/bin/env bash
# Restores the pinned WebView2 SDK package (Microsoft.Web.WebView2) from NuGet
# with the dotnet client and prints the package folder (the one holding
# build/native/include and build/native/x64/WebView2Loader.dll). Nothing of
# the package is committed; the restore goes under build/ unless
# WEBVIEW2_SDK_CACHE names another folder. Already restored: prints at once.
#
#   scripts/fetch-webview2-sdk.sh            # -> .../microsoft.web.webview2/<version>
#   cmake --preset windows -DWEBVIEW2_SDK_DIR="$(scripts/fetch-webview2-sdk.sh)"
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="1.0.2903.40"
cache="${WEBVIEW2_SDK_CACHE:-$root/build/webview2-sdk}"
package="$cache/packages/microsoft.web.webview2/$version"

if [ -f "$package/build/native/include/WebView2.h" ] && [ -f "$package/build/native/x64/WebView2Loader.dll" ]; then
  echo "$package"
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "fetch-webview2-sdk: the dotnet client is needed to restore Microsoft.Web.WebView2 $version" >&2
  exit 1
fi
mkdir -p "$cache/project"
cp "$root/scripts/webview2-sdk/webview2-sdk.csproj" "$cache/project/"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
if ! dotnet restore "$cache/project/webview2-sdk.csproj" --packages "$cache/packages" \
    -p:WebView2Version="$version" >"$cache/restore.log" 2>&1; then
  cat "$cache/restore.log" >&2
  echo "fetch-webview2-sdk: restoring Microsoft.Web.WebView2 $version failed" >&2
  exit 1
fi
if [ ! -f "$package/build/native/include/WebView2.h" ]; then
  echo "fetch-webview2-sdk: the restored package has no build/native/include/WebView2.h ($package)" >&2
  exit 1
fi
echo "$package"
