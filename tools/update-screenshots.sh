#!/usr/bin/env bash
# Takes the pictures of docs/screenshots/ again: builds build/ (configuring it when needed), runs
# the tests that photograph the screens under xvfb-run and copies the chosen pictures over.
#   tools/update-screenshots.sh            the pictures at their usual sizes, into docs/screenshots/
#   tools/update-screenshots.sh DIR WxH    the stream screen at another size (e.g. 800x600, the
#                                          size the theme is laid out for) into DIR, to look at
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

out=${1:-$top/docs/screenshots}
size=${2:-}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j 8

shots=$(mktemp -d "${TMPDIR:-/tmp}/quivaner-shots.XXXXXX")
trap 'rm -rf "$shots"' EXIT

tests='tst_sorvyn_screens|tst_frontend|tst_streamconfig|tst_storageconfig'
[ -n "$size" ] && tests='tst_sorvyn_screens'
(cd build && QUIVANER_SCREENSHOT_DIR=$shots QUIVANER_SCREENSHOT_SIZE=$size \
  ctest --output-on-failure -R "^($tests)\$")

# The stream screen (1280x720), the frontend's menus (1024x768), the settings dialogs (800x600).
pictures="browse audio radio information video"
[ -z "$size" ] && pictures="$pictures frontend-menu frontend-settings-menu streamconfig storageconfig"
for name in $pictures; do
  if [ ! -s "$shots/$name.png" ]; then
    echo "update-screenshots: $name.png was not taken" >&2
    exit 1
  fi
  cp "$shots/$name.png" "$out/$name.png"
done
echo "update-screenshots: pictures in $out"
