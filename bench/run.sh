#!/usr/bin/env bash
# Benchmark of recaser and retable, one line per figure on stdout and
# appended to bench/results.txt. Usage: bash bench/run.sh BUILD_DIR
# (`make bench` builds BUILD_DIR with the benchmark and runs this).
#
# The converted big input is checked against bench/expected_checksum.txt when
# that file exists; BENCH_RECORD_CHECKSUM=1 writes it from this run instead.
# Timings are the median of RUNS runs (default 5); MB is 10^6 bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
runs=${RUNS:-5}
work=$PWD/bench/work
results=$PWD/bench/results.txt
expected=$PWD/bench/expected_checksum.txt
recaser=$build/recaser
retable=$build/retable
big=$work/big.PAS
mid=$work/mid.PAS
small=$work/small
big_bytes=100000000
mid_bytes=10000000
small_count=2000

for tool in /usr/bin/time sha256sum ptop; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

mkdir -p "$work"
# The inputs are made once; the generator gives the same bytes every time.
if [ ! -f "$big" ] || [ "$work/.made" -ot "$build/bench/make_input" ]; then
  rm -rf "$small"
  "$build/bench/make_input" big "$big" "$big_bytes" examples
  "$build/bench/make_input" big "$mid" "$mid_bytes" examples
  "$build/bench/make_input" small "$small" "$small_count" examples
  touch "$work/.made"
fi

lines=()
report() {
  echo "$1"
  lines+=("$1")
}

now_ns() { date +%s%N; }
# Median of the values given, one per line.
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
seconds() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }
mb_per_s() { awk -v b="$1" -v ns="$2" 'BEGIN {printf "%.1f", b / 1e6 / (ns / 1e9)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Runs a command with its output discarded and answers its wall time in ns;
# a failing command stops the benchmark.
time_ns() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  echo $((end - start))
}

# Relative names: recaser reads an argument that starts with "/" as a switch.
run_recaser_big() { "$recaser" -o bench/work/big.PAS; }
run_tr_big() { tr A-Z a-z <"$big" >"$work/big.tr"; }
run_recaser_small() { "$recaser" -o "bench/work/small/*.PAS"; }

rm -f "$work/big.FMT" "$small"/*.FMT
run_recaser_big >"$work/console.txt"
run_recaser_small >>"$work/console.txt"
if [ ! -f "$work/big.FMT" ] || [ "$(grep -c ' lines)' "$work/console.txt")" != $((small_count + 1)) ]; then
  echo "bench: recaser did not convert every input" >&2
  exit 1
fi

bytes_big=$(stat -c %s "$big")
bytes_mid=$(stat -c %s "$mid")
bytes_small=$(cat "$small"/*.PAS | wc -c)
# Other work on the machine shows in every timing below.
report "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at start"
report "input: bench/work/big.PAS, $bytes_big bytes of generated Turbo Pascal (mid.PAS: $bytes_mid bytes; small/: $small_count files, $bytes_small bytes)"

# Whole process on the big file against tr, alternating so that both see the
# same machine state.
rec_times=()
tr_times=()
for _ in $(seq "$runs"); do
  rec_times+=("$(time_ns run_recaser_big)")
  tr_times+=("$(time_ns run_tr_big)")
done
rec_ns=$(printf '%s\n' "${rec_times[@]}" | median)
tr_ns=$(printf '%s\n' "${tr_times[@]}" | median)
report "recaser whole process, big file: $(seconds "$rec_ns") s, $(mb_per_s "$bytes_big" "$rec_ns") MB/s (median of $runs)"
report "tr A-Z a-z, same bytes: $(seconds "$tr_ns") s, $(mb_per_s "$bytes_big" "$tr_ns") MB/s (median of $runs)"
report "recaser / tr time ratio: $(ratio "$rec_ns" "$tr_ns") (goal: at most 3)"

small_times=()
for _ in $(seq "$runs"); do small_times+=("$(time_ns run_recaser_small)"); done
small_ns=$(printf '%s\n' "${small_times[@]}" | median)
report "recaser whole process, $small_count small files in one run: $(seconds "$small_ns") s, $(mb_per_s "$bytes_small" "$small_ns") MB/s (median of $runs; goal: under 1 s)"

# A run that reads every source twice, declarations first, beside a plain
# run on the same input, alternating so that both see the same machine state.
run_recaser_big_declarations() { "$recaser" -o --declarations bench/work/big.PAS; }
run_recaser_small_declarations() { "$recaser" -o --declarations "bench/work/small/*.PAS"; }
for input in small big; do
  plain_times=()
  decl_times=()
  for _ in $(seq "$runs"); do
    decl_times+=("$(time_ns "run_recaser_${input}_declarations")")
    # Last, so that the outputs checked below are the plain run's.
    plain_times+=("$(time_ns "run_recaser_$input")")
  done
  plain_ns=$(printf '%s\n' "${plain_times[@]}" | median)
  decl_ns=$(printf '%s\n' "${decl_times[@]}" | median)
  report "recaser --declarations, $input input: $(seconds "$decl_ns") s against $(seconds "$plain_ns") s plain, time ratio $(ratio "$decl_ns" "$plain_ns") (median of $runs; goal: at most 2)"
done

core_csv=$("$build/bench/core_bench" "$big" --benchmark_format=csv --benchmark_min_time=3 2>/dev/null |
  grep '^"BM_ConvertInMemory')
core_bps=$(echo "$core_csv" | awk -F, '{print $6}')
report "conversion core alone, memory to memory, big file: $(awk -v b="$core_bps" 'BEGIN {printf "%.1f", b / 1e6}') MB/s"

rss_of() { /usr/bin/time -f %M -o "$work/rss.txt" "$recaser" -o "$1" >/dev/null && cat "$work/rss.txt"; }
report "peak resident memory, big file: $(rss_of bench/work/big.PAS) KiB (goal: under 16 MB)"
report "peak resident memory, mid file: $(rss_of bench/work/mid.PAS) KiB"

# ptop is a reference point, not a competitor: it indents as well, so it is
# timed on the mid file, where its output stays close to its input in size.
ptop_times=()
for _ in $(seq 3); do ptop_times+=("$(time_ns ptop "$mid" "$work/mid.ptop")"); done
ptop_ns=$(printf '%s\n' "${ptop_times[@]}" | median)
report "ptop on mid.PAS: $(seconds "$ptop_ns") s, $(mb_per_s "$bytes_mid" "$ptop_ns") MB/s (median of 3)"
report "recaser / ptop throughput ratio: $(awk -v r="$rec_ns" -v p="$ptop_ns" -v bb="$bytes_big" -v bm="$bytes_mid" \
  'BEGIN {printf "%.1f", (bb / r) / (bm / p)}') (goal: at least 10)"

# Retable on the default word list, patching a copy of the built recaser.
retable_dir=$work/retable
rm -rf "$retable_dir"
mkdir -p "$retable_dir"
cp "$recaser" data/RECASER.TXT "$retable_dir/"
retable_start=$(now_ns)
(cd "$retable_dir" && /usr/bin/time -f %M -o "$work/rss.txt" "$retable" >"$retable_dir/out.txt")
retable_ns=$(($(now_ns) - retable_start))
grep -q "configured" "$retable_dir/out.txt" || { echo "bench: retable did not configure" >&2; exit 1; }
report "retable on data/RECASER.TXT: $(seconds "$retable_ns") s, peak resident memory $(cat "$work/rss.txt") KiB"

input_sum=$(sha256sum <"$big" | cut -d' ' -f1)
output_sum=$(sha256sum <"$work/big.FMT" | cut -d' ' -f1)
report "sha256 of converted big file: $output_sum"

{
  echo "== $(date -u +%Y-%m-%dT%H:%M:%SZ) $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet -- recaser shared 2>/dev/null || echo ' (recaser/ or shared/ modified)')"
  printf '%s\n' "${lines[@]}"
} >>"$results"

if [ "${BENCH_RECORD_CHECKSUM:-0}" = 1 ]; then
  printf 'input %s\noutput %s\n' "$input_sum" "$output_sum" >"$expected"
  echo "checksums recorded in bench/expected_checksum.txt"
elif [ -f "$expected" ]; then
  if [ "$(awk '$1 == "input" {print $2}' "$expected")" != "$input_sum" ]; then
    echo "CHECKSUM: the generated input differs from the one recorded; the output cannot be compared" | tee -a "$results"
    exit 1
  fi
  if [ "$(awk '$1 == "output" {print $2}' "$expected")" != "$output_sum" ]; then
    echo "CHECKSUM MISMATCH: the converted big file differs from the recorded output" | tee -a "$results"
    exit 1
  fi
  echo "checksum: converted output matches bench/expected_checksum.txt" | tee -a "$results"
fi
