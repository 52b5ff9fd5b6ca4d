#!/bin/sh
# Renders the product artwork in icons/ from dist/icon.svg:
#   32x32.png, 128x128.png, 128x128@2x.png (256 px) and icon.ico with images
#   of 16, 24, 32, 48, 64 and 256 pixels.
# Needs rsvg-convert (librsvg2-bin) and python3. The results are committed;
# run this again after a change to the mark.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/dist/icon.svg"
out="$root/icons"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() { rsvg-convert --width "$1" --height "$1" --format png --output "$2" "$svg"; }

mkdir -p "$out"
render 32 "$out/32x32.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"
for size in 16 24 32 48 64 256; do
  render "$size" "$tmp/$size.png"
done
python3 "$root/scripts/write-ico.py" "$out/icon.ico" \
  "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png"
echo "icons written to $out"
