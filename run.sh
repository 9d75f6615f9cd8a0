#!/usr/bin/env bash
# Installs what is missing, builds, installs to /usr and starts the frontend with the stream
# plug-in. With an address (a stream URL or a playlist file) it goes straight to the stream
# screen and plays it:  ./run.sh [ADDRESS]
set -euo pipefail
# A local file given by a relative path is meant from where run.sh was called, not from the
# source tree it changes to.
args=()
for a in "$@"; do
  if [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
done
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build -j "$(nproc)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo cmake --install build

if [ ! -x /usr/bin/orvane-frontend ]; then
  echo "run.sh: the installation left no /usr/bin/orvane-frontend to start; see the output" \
       "of 'cmake --install build' above." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set). Start it from a desktop session, or under a" \
       "virtual X server: xvfb-run -a ./run.sh $*" >&2
  exit 1
fi
exec /usr/bin/orvane-frontend ${args[@]+"${args[@]}"}
