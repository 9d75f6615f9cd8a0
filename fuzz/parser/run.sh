#!/bin/sh
# Fuzzes the parser script for SECONDS (default 60); further arguments go to run.pl,
# for example: fuzz/parser/run.sh 600 --jobs 4 --seed 7
seconds=${1:-60}
[ $# -gt 0 ] && shift
exec perl "$(dirname "$0")/run.pl" --seconds "$seconds" "$@"
