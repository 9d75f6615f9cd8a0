#!/usr/bin/env bash
# Fuzzes every target for SECONDS (default 60) with clang and libFuzzer, with AddressSanitizer
# and UndefinedBehaviorSanitizer, and prints what each run did.
#   fuzz/run.sh [SECONDS] [TARGET...]
# New inputs go to build-fuzz/corpus/<target>/ (the seed corpus in fuzz/corpus/ is only read),
# crashing or hanging inputs to build-fuzz/findings/, each run's output to build-fuzz/logs/.
# FUZZ_JOBS targets run at a time (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-60}
shift || true
all=(parseroutput playeroutput storagefile playerxml themefile httpresponse samplefile addresstemplate linkresolution)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
jobs=${FUZZ_JOBS:-3}

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y "${missing[@]}"
fi

out=$top/build-fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQUIVANER_FUZZ=ON -DQUIVANER_TESTS=OFF -DQUIVANER_BENCH=OFF >/dev/null
cmake --build "$out" -j "${FUZZ_BUILD_JOBS:-6}" --target "${targets[@]}"
mkdir -p "$out/logs" "$out/findings"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:suppressions=$top/tests/asan.supp"
export LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/ubsan.supp"

fuzz_one() {
  local t=$1
  local maxlen=8192
  case "$t" in
    httpresponse|themefile|playerxml|playeroutput) maxlen=65536 ;;
  esac
  mkdir -p "$out/corpus/$t"
  # What the seed corpus alone covers, for the table.
  "$out/fuzz/$t" -runs=0 -max_len="$maxlen" "$top/fuzz/corpus/$t" >"$out/logs/$t.seeds.log" 2>&1 || true
  "$out/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
      -dict="$top/fuzz/dict/$t.dict" -print_final_stats=1 \
      -artifact_prefix="$out/findings/$t-" "$out/corpus/$t" "$top/fuzz/corpus/$t" \
      >"$out/logs/$t.log" 2>&1 || echo "$t: stopped on a finding, see $out/logs/$t.log" >&2
}

running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

# cov: edges of the project's code reached; ft: features (edges with hit counts and the like).
printf '%-16s %11s %9s %9s %9s %9s %6s %7s %s\n' target executions seed-cov cov seed-ft ft seeds corpus findings
for t in "${targets[@]}"; do
  log=$out/logs/$t.log
  seeds=$(grep -m1 -E 'INITED' "$out/logs/$t.seeds.log" | sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/p')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/p')
  execs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log" | tail -1)
  read -r seedcov seedft <<<"${seeds:-? ?}"
  read -r cov ft <<<"${last:-? ?}"
  nseeds=$(find "$top/fuzz/corpus/$t" -type f | wc -l)
  corpus=$(find "$out/corpus/$t" -type f | wc -l)
  findings=$(find "$out/findings" -name "$t-*" -type f | wc -l)
  printf '%-16s %11s %9s %9s %9s %9s %6s %7s %s\n' "$t" "${execs:-?}" "$seedcov" "$cov" "$seedft" "$ft" \
      "$nseeds" "$corpus" "$findings"
done
