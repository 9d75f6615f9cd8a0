#!/usr/bin/env bash
# check-no-screen.sh <executable...>: fails when one of them loads a screen library (Qt Gui or
# Widgets, Xlib, the frontend's libzelvui).
set -u
[ $# -gt 0 ] || { echo "check-no-screen: no executables given" >&2; exit 2; }
rc=0
for exe in "$@"; do
  libs=$(ldd "$exe") || { echo "check-no-screen: ldd failed on $exe" >&2; rc=1; continue; }
  bad=$(grep -oE 'lib(Qt6Gui|Qt6Widgets|X11|zelvui)\.so[^ ]*' <<<"$libs" | sort -u | tr '\n' ' ')
  if [ -n "$bad" ]; then
    echo "check-no-screen: $(basename "$exe") loads $bad" >&2
    rc=1
  fi
done
[ "$rc" -eq 0 ] && echo "check-no-screen: $# executables load no screen library"
exit "$rc"
