#!/usr/bin/env bash
# Runs one test executable the way every test of the suite runs:
#   run-test.sh nodisplay|offscreen|xvfb <executable> [args...]
# - a fresh temporary HOME (removed afterwards), a USER of its own and a private
#   XDG_RUNTIME_DIR (where the player's sample folders go);
# - no display at all (nodisplay: a test that opens a window fails), QT_QPA_PLATFORM=offscreen,
#   or a real X server through xvfb-run;
# - a failure when Qt warns that a child process was destroyed while still running.
set -u
mode=$1; shift
name=${QUIVANER_TEST_NAME:-$(basename "$1")}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvtest-${name}.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home
mkdir -p "$HOME"
export USER="qvt-${name}-$$"
export LOGNAME=$USER
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
log=$tmp/output.log

if [ "$mode" = xvfb ]; then
  export QT_QPA_PLATFORM=xcb
  # A larger screen for pictures of larger screens (tools/update-screenshots.sh).
  xvfb-run -a -s "-screen 0 ${QUIVANER_XVFB_SCREEN:-1280x1024x24} -nolisten tcp" "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
elif [ "$mode" = nodisplay ]; then
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
else
  export QT_QPA_PLATFORM=offscreen
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
fi

if grep -q 'QProcess: Destroyed while process' "$log"; then
  echo "run-test: a child process was destroyed while still running" >&2
  [ "$rc" -eq 0 ] && rc=1
fi
# What a test planted at the old sample path of its user is its own: leave none behind in /tmp.
rm -f "/tmp/mplayer-af_export_${USER}"
exit "$rc"
