#!/usr/bin/env bash
# Takes the pictures of docs/screenshots/ again: builds build/ (configuring it when needed), runs
# the tests that photograph the screens under xvfb-run and copies the chosen pictures over.
#   tools/update-screenshots.sh            all pictures, into docs/screenshots/: the stream screen
#                                          at 1280x720 (NAME.png) and at 1920x1080 and 800x600
#                                          (NAME-1920x1080.png, NAME-800x600.png), the frontend's
#                                          menus and the settings dialogs
#   tools/update-screenshots.sh DIR WxH    the stream screen at another size into DIR, to look at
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
cmake --build build -j 6

shots=$(mktemp -d "${TMPDIR:-/tmp}/quivaner-shots.XXXXXX")
trap 'rm -rf "$shots"' EXIT

stream_pictures="browse long audio radio information video recording reconnecting store-picker"

# take DIR SIZE TESTS: run the photographing tests with the stream screen at SIZE (empty: 1280x720).
take() {
  mkdir -p "$1"
  (cd build && QUIVANER_SCREENSHOT_DIR=$1 QUIVANER_SCREENSHOT_SIZE=$2 \
    QUIVANER_XVFB_SCREEN=1920x1200x24 ctest --output-on-failure -R "^($3)\$")
}

# keep DIR SUFFIX NAMES: copy DIR/NAME.png to OUT/NAME SUFFIX.png.
keep() {
  local dir=$1 suffix=$2 name
  shift 2
  for name in "$@"; do
    if [ ! -s "$dir/$name.png" ]; then
      echo "update-screenshots: $name.png was not taken" >&2
      exit 1
    fi
    cp "$dir/$name.png" "$out/$name$suffix.png"
  done
}

if [ -n "$size" ]; then
  take "$shots/one" "$size" tst_sorvyn_screens
  # shellcheck disable=SC2086
  keep "$shots/one" "" $stream_pictures
else
  # The stream screen at 1280x720 with the frontend's menus (1024x768) and the settings
  # dialogs (800x600); then the stream screen at the other two sizes.
  take "$shots/usual" "" 'tst_sorvyn_screens|tst_frontend|tst_streamconfig|tst_storageconfig'
  # shellcheck disable=SC2086
  keep "$shots/usual" "" $stream_pictures frontend-menu frontend-settings-menu streamconfig storageconfig \
    streamconfig-actions streamconfig-edited storageconfig-actions storageconfig-edited
  for other in 1920x1080 800x600; do
    take "$shots/$other" "$other" tst_sorvyn_screens
    # shellcheck disable=SC2086
    keep "$shots/$other" "-$other" $stream_pictures
  done
fi
echo "update-screenshots: pictures in $out"
