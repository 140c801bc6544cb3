#!/usr/bin/env bash
# Remakes the seven pictures in pictures/ from the photographs that Debian's
# python3-skimage package ships (pictures/README.md names each one and its
# licence). Needs apt-get (for the download only; nothing is installed),
# dpkg, ImageMagick's convert for the three JPEG photographs, and the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=${MIRVALEN_BUILD:-$top/build}  # the build folder to use
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target make_pictures

cd "$work"
apt-get download python3-skimage
dpkg -x python3-skimage_*.deb package
data=package/usr/lib/python3/dist-packages/skimage/data
mkdir sources
cp "$data/chelsea.png" "$data/coffee.png" "$data/astronaut.png" sources/
for photo in rocket hubble_deep_field retina; do
  convert "$data/$photo.jpg" "sources/$photo.png"
done
"$build/bin/make_pictures" sources "$top/pictures"
