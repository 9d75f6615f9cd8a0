#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite twice: a normal build in build/
# and an AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/.
#   ./test.sh            both builds
#   ./test.sh --quick    the normal build only (for a quick look while developing)
#   ./test.sh -R regex   passes its arguments on to ctest (e.g. one test)
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
tools/install-deps.sh

quick=0
ctest_args=()
for a in "$@"; do
  case "$a" in
    --quick) quick=1 ;;
    *) ctest_args+=("$a") ;;
  esac
done
jobs=$(nproc)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$top/tests/asan.supp"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/ubsan.supp"

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${ctest_args[@]+"${ctest_args[@]}"})
}

echo "== normal build (build/) =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$quick" -eq 0 ]; then
  echo "== sanitizer build (build-asan/) =="
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQUIVANER_SANITIZE=ON -DQUIVANER_BENCH=OFF
fi
echo "test.sh: all tests passed"
