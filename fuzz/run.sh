#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz and runs each for the given
# number of seconds (default 60), starting from the seeds in fuzz/corpus.
# New inputs go to build-fuzz/corpus, findings to build-fuzz/findings; the
# exit status is non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD:-build-fuzz}
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found; the fuzz targets need clang with libFuzzer" >&2
  exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  # Line tables are all a finding's stack trace needs, and build faster than -g.
  CXX=$cxx cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    -DRECASER_FUZZ=ON -DRECASER_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target convert_fuzzer table_fuzzer -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

status=0
for target in convert table; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target/"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $target for ${seconds}s"
  log="$build/fuzz-$target.log"
  # Seeds are read from the repository but never written there.
  if "$build/fuzz/${target}_fuzzer" "$corpus" "fuzz/corpus/$target" \
      -dict="fuzz/$target.dict" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
      -rss_limit_mb=4096 -artifact_prefix="$findings" -print_final_stats=1 >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs, ${rate:-?} exec/s, no finding"
  else
    status=1
    echo "fuzz: $target FOUND A FAULT; log: $log, input in $findings"
    grep -E "ERROR|property violated|SUMMARY|Test unit written" "$log" | head -20 || true
  fi
done
exit $status
