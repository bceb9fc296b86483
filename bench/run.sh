#!/usr/bin/env bash
# Benchmark of recaser and retable, one line per figure on stdout and
# appended to bench/results.txt. Usage: bash bench/run.sh BUILD_DIR
# (`make bench` builds BUILD_DIR with the benchmark and runs this).
#
# Two kinds of input: generated Turbo Pascal (the same bytes every time) and
# real code, the Free Pascal sources (FPCSRC, default /usr/share/fpcsrc: every
# .pp, .pas and .inc, concatenated without their Ctrl-Z bytes and repeated or
# cut to 100 MB), skipped when they are not on the machine.
#
# The converted inputs are checked against bench/expected_checksum.txt when
# that file exists; BENCH_RECORD_CHECKSUM=1 writes it from this run instead.
# Timings are the median of RUNS paired runs (default 5), each program run
# right after the one it is compared with; MB is 10^6 bytes.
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
real=$work/real.PAS
real_bytes=100000000
fpcsrc=${FPCSRC:-/usr/share/fpcsrc}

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
if [ ! -f "$real" ] && [ -d "$fpcsrc" ]; then
  find "$fpcsrc" -type f \( -name '*.pp' -o -name '*.pas' -o -name '*.inc' \) -print0 |
    LC_ALL=C sort -z | xargs -0 cat | tr -d '\032' >"$work/real.all"
  : >"$work/real.tmp"
  while [ "$(stat -c %s "$work/real.tmp")" -lt "$real_bytes" ]; do
    cat "$work/real.all" >>"$work/real.tmp"
  done
  truncate -s "$real_bytes" "$work/real.tmp"
  mv "$work/real.tmp" "$real"
  rm -f "$work/real.all"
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

# Runs a command with its output discarded and answers its wall time in ns
# and its processor time (user and system, from `times`) in ns; a failing
# command stops the benchmark. Run it in a subshell of its own.
time_ns() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null
  end=$(now_ns)
  times >"$work/times.txt"  # not in a subshell, which would have no children
  echo "$((end - start)) $(awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%d", ((u[1] + s[1]) * 60 + u[2] + s[2]) * 1e9 }' "$work/times.txt")"
}
wall_of() { cut -d' ' -f1; }
cpu_of() { cut -d' ' -f2; }

# Instructions per byte, counted by `perf stat` in user space, where perf
# can count them here (not in many virtual machines, nor where
# perf_event_paranoid forbids it): the figure is then left out.
have_perf=0
if command -v perf >/dev/null &&
  perf stat -x, -o "$work/perf.txt" -e instructions:u -- true >/dev/null 2>&1 &&
  awk -F, '$3 ~ /^instructions/ && $1 ~ /^[0-9]+$/ {found = 1} END {exit !found}' "$work/perf.txt"; then
  have_perf=1
fi
# Prints the instructions per byte of BYTES that a command takes, run once
# (untimed, its output discarded), or nothing without perf.
per_byte() {
  local bytes=$1 count
  shift
  [ "$have_perf" = 1 ] || return 0
  perf stat -x, -o "$work/perf.txt" -e instructions:u -- "$@" >/dev/null 2>&1 || return 0
  count=$(awk -F, '$3 ~ /^instructions/ && $1 ~ /^[0-9]+$/ {print $1; exit}' "$work/perf.txt")
  [ -z "$count" ] || awk -v c="$count" -v b="$bytes" 'BEGIN {printf "%.1f", c / b}'
}
# Reports the instructions per byte of two commands, named by the first two
# arguments, on the same BYTES; quiet without perf. `before` (the fifth
# argument) runs before each, as the timed runs have it.
report_per_byte() {
  local what=$1 name_a=$2 name_b=$3 bytes=$4 before=$5 a b
  [ "$have_perf" = 1 ] || return 0
  "$before"
  a=$(per_byte "$bytes" "${run_a[@]}")
  "$before"
  b=$(per_byte "$bytes" "${run_b[@]}")
  [ -n "$a" ] && [ -n "$b" ] || return 0
  report "instructions per byte (perf stat, user space), $what: $name_a $a, $name_b $b"
}

# Relative names: recaser reads an argument that starts with "/" as a switch.
run_recaser_big() { "$recaser" -o bench/work/big.PAS; }
run_tr_big() { tr A-Z a-z <"$big" >"$work/big.tr"; }
run_recaser_small() { "$recaser" -o "bench/work/small/*.PAS"; }
run_recaser_real() { "$recaser" -o bench/work/real.PAS; }
run_tr_real() { tr A-Z a-z <"$real" >"$work/real.tr"; }
run_cp_small() { cp -r "$small" "$work/small.cp"; }

# Median times in ns of two commands run alternately, so that both see the
# same machine state: sets first_ns and second_ns. `between` runs untimed
# before each run of the second command, `before` before each of the first.
# The medians of processor time go to first_cpu and second_cpu: on a loaded
# machine they show the work each program does better than its wall time.
paired() {
  local first=$1 second=$2 between=${3:-true} before=${4:-true} a=() b=()
  for _ in $(seq "$runs"); do
    "$before"
    a+=("$(time_ns "$first")")
    "$between"
    b+=("$(time_ns "$second")")
  done
  first_ns=$(printf '%s\n' "${a[@]}" | wall_of | median)
  second_ns=$(printf '%s\n' "${b[@]}" | wall_of | median)
  first_cpu=$(printf '%s\n' "${a[@]}" | cut -d' ' -f2 | median)
  second_cpu=$(printf '%s\n' "${b[@]}" | cut -d' ' -f2 | median)
}
remove_cp_small() { rm -rf "$work/small.cp"; }
# Every timed run writes fresh outputs, as tr and cp do: an output that
# replaces an existing file is flushed to the disk first, which is a cost of
# durability, not of conversion.
remove_big_output() { rm -f "$work/big.FMT"; }
remove_big_outputs() { remove_big_output; }
remove_real_output() { rm -f "$work/real.FMT"; }
remove_small_outputs() { rm -f "$small"/*.FMT; }
# cp -r copies the sources alone, as recaser reads them: the outputs of the
# run before would double what it copies.
remove_cp_small_and_outputs() {
  remove_cp_small
  remove_small_outputs
}

have_real=0
[ -f "$real" ] && have_real=1
rm -f "$work/big.FMT" "$work/real.FMT" "$small"/*.FMT
run_recaser_big >"$work/console.txt"
run_recaser_small >>"$work/console.txt"
[ "$have_real" = 1 ] && run_recaser_real >>"$work/console.txt"
if [ ! -f "$work/big.FMT" ] || [ "$(grep -c ' lines)' "$work/console.txt")" != $((small_count + 1 + have_real)) ]; then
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
paired run_recaser_big run_tr_big true remove_big_output
rec_ns=$first_ns
tr_ns=$second_ns
report "recaser whole process, big file: $(seconds "$rec_ns") s, $(mb_per_s "$bytes_big" "$rec_ns") MB/s (median of $runs)"
report "tr A-Z a-z, same bytes: $(seconds "$tr_ns") s, $(mb_per_s "$bytes_big" "$tr_ns") MB/s (median of $runs)"
report "recaser / tr time ratio, generated code: $(ratio "$rec_ns" "$tr_ns") (goal: at most 0.8)"
report "processor time, generated code: recaser $(seconds "$first_cpu") s, tr $(seconds "$second_cpu") s, ratio $(ratio "$first_cpu" "$second_cpu") (goal: at most 1.5)"
run_a=("$recaser" -o bench/work/big.PAS)
run_b=(sh -c 'exec tr A-Z a-z <"$0" >"$1"' "$big" "$work/big.tr")
report_per_byte "generated code" recaser tr "$bytes_big" remove_big_output

if [ "$have_real" = 1 ]; then
  report "input: bench/work/real.PAS, $(stat -c %s "$real") bytes of the Free Pascal sources in $fpcsrc"
  paired run_recaser_real run_tr_real true remove_real_output
  report "recaser whole process, real code: $(seconds "$first_ns") s, $(mb_per_s "$real_bytes" "$first_ns") MB/s (median of $runs)"
  report "tr A-Z a-z, same bytes: $(seconds "$second_ns") s, $(mb_per_s "$real_bytes" "$second_ns") MB/s (median of $runs)"
  report "recaser / tr time ratio, real code: $(ratio "$first_ns" "$second_ns") (goal: at most 0.8)"
  report "processor time, real code: recaser $(seconds "$first_cpu") s, tr $(seconds "$second_cpu") s, ratio $(ratio "$first_cpu" "$second_cpu") (goal: at most 1.5)"
  run_a=("$recaser" -o bench/work/real.PAS)
  run_b=(sh -c 'exec tr A-Z a-z <"$0" >"$1"' "$real" "$work/real.tr")
  report_per_byte "real code" recaser tr "$real_bytes" remove_real_output
else
  report "real code: $fpcsrc not found, skipped"
fi

remove_cp_small
paired run_recaser_small run_cp_small remove_cp_small_and_outputs remove_small_outputs
small_ns=$first_ns
report "recaser whole process, $small_count small files in one run: $(seconds "$small_ns") s, $(mb_per_s "$bytes_small" "$small_ns") MB/s (median of $runs)"
report "cp -r of the same directory: $(seconds "$second_ns") s (median of $runs)"
report "recaser / cp -r time ratio, small files: $(ratio "$small_ns" "$second_ns") (goal: at most 1.25)"
report "processor time, small files: recaser $(seconds "$first_cpu") s, cp -r $(seconds "$second_cpu") s, ratio $(ratio "$first_cpu" "$second_cpu")"
run_a=("$recaser" -o "bench/work/small/*.PAS")
run_b=(cp -r "$small" "$work/small.cp")
report_per_byte "small files" recaser "cp -r" "$bytes_small" remove_cp_small_and_outputs
remove_cp_small

# The Unix modes over the same small files, each beside a classic run:
# --check names the 2,000 files (each would change, so it answers 1), and
# --in-place replaces each in a fresh copy of them (made untimed before each
# run), flushing the new contents to the disk as it must.
unix_small=$work/unix_small
fresh_unix_small() {
  rm -rf "$unix_small"
  cp -r "$small" "$unix_small"
  rm -f "$unix_small"/*.FMT
}
run_recaser_check_small() { "$recaser" --check bench/work/small/*.PAS || [ $? = 1 ]; }
run_recaser_in_place_small() { "$recaser" --in-place bench/work/unix_small/*.PAS; }
paired run_recaser_check_small run_recaser_small remove_small_outputs remove_small_outputs
report "recaser --check over $small_count small files named: $(seconds "$first_ns") s against $(seconds "$second_ns") s classic, time ratio $(ratio "$first_ns" "$second_ns") (median of $runs; goal: at most 1.1); processor time $(seconds "$first_cpu") s against $(seconds "$second_cpu") s"
paired run_recaser_in_place_small run_recaser_small remove_small_outputs fresh_unix_small
report "recaser --in-place over $small_count small files named: $(seconds "$first_ns") s against $(seconds "$second_ns") s classic, time ratio $(ratio "$first_ns" "$second_ns") (median of $runs; goal: at most 1.1); processor time $(seconds "$first_cpu") s against $(seconds "$second_cpu") s"
rm -rf "$unix_small"
remove_small_outputs

# Looking for settings files (recaser.toml) from each source: the small
# files spread over 110 nested directories, none of which holds one, with
# the search and without it (--no-config), alternating.
nested=$work/nested
if [ ! -d "$nested" ] || [ "$work/.made" -nt "$nested" ]; then
  rm -rf "$nested"
  i=0
  for f in "$small"/*.PAS; do
    d=$nested/d$((i / 200))/e$(((i / 20) % 10))
    mkdir -p "$d"
    cp "$f" "$d/"
    i=$((i + 1))
  done
fi
remove_nested_outputs() { find "$nested" -name '*.FMT' -delete; }
run_recaser_nested() { "$recaser" -o --recursive bench/work/nested; }
run_recaser_nested_no_config() { "$recaser" -o --no-config --recursive bench/work/nested; }
paired run_recaser_nested run_recaser_nested_no_config remove_nested_outputs remove_nested_outputs
report "recaser --recursive over $small_count small files in 110 nested directories: $(seconds "$first_ns") s looking for settings files, $(seconds "$second_ns") s with --no-config, time ratio $(ratio "$first_ns" "$second_ns"), processor time $(seconds "$first_cpu") s against $(seconds "$second_cpu") s, ratio $(ratio "$first_cpu" "$second_cpu") (median of $runs; goal: under 1.03)"
remove_nested_outputs

# The core's figures: throughput by wall time and by processor time (of
# every thread: real_time and cpu_time are the third and fourth columns),
# then the counters distinct_words and learned (in the CSV's order), the
# last two columns of its line.
core_figures() {
  "$build/bench/core_bench" "$1" --benchmark_format=csv --benchmark_min_time=3 2>/dev/null |
    grep '^"BM_ConvertInMemory' |
    awk -F, '{printf "%.1f %.1f %d %d\n", $6 / 1e6, $6 / 1e6 * $3 / $4, $(NF - 1), $NF}'
}
read -r core_mbs core_cpu_mbs distinct learned <<<"$(core_figures "$big")"
report "conversion core alone, memory to memory, big file: $core_mbs MB/s, $core_cpu_mbs MB/s of processor time; $distinct distinct words, $learned learned identifiers"
if [ "$have_real" = 1 ]; then
  read -r core_mbs core_cpu_mbs distinct learned <<<"$(core_figures "$real")"
  report "conversion core alone, memory to memory, real code: $core_mbs MB/s, $core_cpu_mbs MB/s of processor time; $distinct distinct words, $learned learned identifiers"
fi

# A run that reads every source twice, declarations first, beside a plain
# run on the same input, alternating so that both see the same machine state.
run_recaser_big_declarations() { "$recaser" -o --declarations bench/work/big.PAS; }
run_recaser_small_declarations() { "$recaser" -o --declarations "bench/work/small/*.PAS"; }
for input in small big; do
  # The plain run second, so that the outputs checked below are its own.
  paired "run_recaser_${input}_declarations" "run_recaser_$input" "remove_${input}_outputs" \
    "remove_${input}_outputs"
  report "recaser --declarations, $input input: $(seconds "$first_ns") s against $(seconds "$second_ns") s plain, time ratio $(ratio "$first_ns" "$second_ns"); processor time $(seconds "$first_cpu") s against $(seconds "$second_cpu") s, ratio $(ratio "$first_cpu" "$second_cpu") (median of $runs; goal: at most 1.3)"
done
run_a=("$recaser" -o --declarations bench/work/big.PAS)
run_b=("$recaser" -o bench/work/big.PAS)
report_per_byte "--declarations, big input" "with it" without "$bytes_big" remove_big_output

rss_of() { /usr/bin/time -f %M -o "$work/rss.txt" "$recaser" -o "$@" >/dev/null && cat "$work/rss.txt"; }
# With --declarations first, so that the output checked below is a plain run's.
rss_declarations=$(rss_of --declarations bench/work/big.PAS)
report "peak resident memory, big file: $(rss_of bench/work/big.PAS) KiB (goal: under 16 MB)"
report "peak resident memory, big file with --declarations: $rss_declarations KiB (goal: under 16 MB)"
report "peak resident memory, mid file: $(rss_of bench/work/mid.PAS) KiB"
[ "$have_real" = 1 ] && report "peak resident memory, real code: $(rss_of bench/work/real.PAS) KiB (goal: under 16 MB)"

# The language server on the mid file: started, the document opened and
# formatted in one session; the edits applied must give what recaser -
# gives.
lsp_times=()
for _ in $(seq "$runs"); do
  read -r lsp_s lsp_format_s lsp_edits lsp_kib lsp_cpu_s < <("$build/bench/lsp_bench" "$recaser" "$mid" "$work/mid.lsp")
  "$recaser" - <"$mid" | cmp -s - "$work/mid.lsp" ||
    { echo "bench: the language server's edits do not give what recaser - gives" >&2; exit 1; }
  lsp_times+=("$lsp_s $lsp_format_s $lsp_cpu_s")
done
lsp_s=$(printf '%s\n' "${lsp_times[@]}" | cut -d' ' -f1 | median)
lsp_format_s=$(printf '%s\n' "${lsp_times[@]}" | cut -d' ' -f2 | median)
lsp_cpu_s=$(printf '%s\n' "${lsp_times[@]}" | cut -d' ' -f3 | median)
report "recaser --lsp, mid file opened and formatted: $lsp_s s, $lsp_format_s s of it after didOpen was sent (median of $runs; goal: under 1 s); server's processor time over its session $lsp_cpu_s s; $lsp_edits edits; server's peak resident memory $lsp_kib KiB (goal: under 64 MB)"
# With --declarations in a workspace of fcl-base: the first format of each
# source (the workspace read when the server starts) must spell it as a
# --declarations run over the workspace does; the slowest is reported.
fcl_base=$fpcsrc/packages/fcl-base
[ -d "$fcl_base" ] || fcl_base=$(find "$fpcsrc" -maxdepth 3 -type d -path '*/packages/fcl-base' | head -1)
if [ -n "$fcl_base" ] && [ -d "$fcl_base" ]; then
  rm -rf "$work/fcl-base" "$work/fcl-base.run"
  cp -r "$fcl_base" "$work/fcl-base"
  cp -r "$fcl_base" "$work/fcl-base.run"
  "$recaser" --declarations --in-place --recursive "$work/fcl-base.run" || true
  slowest=0
  slowest_file=
  compared=0
  servers_cpu=0
  while IFS= read -r -d '' f; do
    rel=${f#"$work/fcl-base/"}
    # The client sends UTF-8 only.
    iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1 || continue
    read -r first_s _ _ _ server_cpu < <("$build/bench/lsp_bench" "$recaser" "$f" "$work/fcl.lsp" "$work/fcl-base")
    cmp -s "$work/fcl.lsp" "$work/fcl-base.run/$rel" ||
      { echo "bench: recaser --lsp --declarations spells $rel otherwise than the run" >&2; exit 1; }
    compared=$((compared + 1))
    servers_cpu=$(awk -v a="$servers_cpu" -v b="$server_cpu" 'BEGIN {printf "%.3f", a + b}')
    if awk -v a="$first_s" -v b="$slowest" 'BEGIN {exit !(a > b)}'; then
      slowest=$first_s
      slowest_file=$rel
    fi
  done < <(find "$work/fcl-base" -type f \( -name '*.pp' -o -name '*.pas' \) -print0 | LC_ALL=C sort -z)
  report "recaser --lsp --declarations in a workspace of fcl-base: $compared sources each spelled as the run spells them; slowest first format $slowest s ($slowest_file; goal: within 2 s); the servers' processor time, all sessions together, $servers_cpu s"
fi

# ptop is a reference point, not a competitor: it indents as well, so it is
# timed on the mid file, where its output stays close to its input in size.
ptop_times=()
for _ in $(seq 3); do ptop_times+=("$(time_ns ptop "$mid" "$work/mid.ptop")"); done
ptop_ns=$(printf '%s\n' "${ptop_times[@]}" | wall_of | median)
ptop_cpu=$(printf '%s\n' "${ptop_times[@]}" | cpu_of | median)
report "ptop on mid.PAS: $(seconds "$ptop_ns") s, $(mb_per_s "$bytes_mid" "$ptop_ns") MB/s, processor time $(seconds "$ptop_cpu") s (median of 3)"
report "recaser / ptop throughput ratio: $(awk -v r="$rec_ns" -v p="$ptop_ns" -v bb="$bytes_big" -v bm="$bytes_mid" \
  'BEGIN {printf "%.1f", (bb / r) / (bm / p)}') (goal: at least 10)"

# Retable on the default word list, patching a copy of the built recaser.
retable_dir=$work/retable
rm -rf "$retable_dir"
mkdir -p "$retable_dir"
cp "$recaser" data/RECASER.TXT "$retable_dir/"
retable_start=$(now_ns)
(cd "$retable_dir" && /usr/bin/time -f '%M %U %S' -o "$work/rss.txt" "$retable" >"$retable_dir/out.txt")
retable_ns=$(($(now_ns) - retable_start))
grep -q "configured" "$retable_dir/out.txt" || { echo "bench: retable did not configure" >&2; exit 1; }
read -r retable_kib retable_user retable_system <"$work/rss.txt"
report "retable on data/RECASER.TXT: $(seconds "$retable_ns") s, processor time $(awk -v u="$retable_user" -v s="$retable_system" 'BEGIN {printf "%.3f", u + s}') s, peak resident memory $retable_kib KiB"

input_sum=$(sha256sum <"$big" | cut -d' ' -f1)
output_sum=$(sha256sum <"$work/big.FMT" | cut -d' ' -f1)
small_sum=$(cat "$small"/*.FMT | sha256sum | cut -d' ' -f1)
report "sha256 of converted big file: $output_sum"
report "sha256 of converted small files, concatenated: $small_sum"
real_input_sum=none
real_output_sum=none
if [ "$have_real" = 1 ]; then
  real_input_sum=$(sha256sum <"$real" | cut -d' ' -f1)
  real_output_sum=$(sha256sum <"$work/real.FMT" | cut -d' ' -f1)
  report "sha256 of converted real code: $real_output_sum"
fi

{
  echo "== $(date -u +%Y-%m-%dT%H:%M:%SZ) $(git rev-parse --short HEAD 2>/dev/null || echo '?')$(git diff --quiet -- recaser shared 2>/dev/null || echo ' (recaser/ or shared/ modified)')"
  printf '%s\n' "${lines[@]}"
} >>"$results"

if [ "${BENCH_RECORD_CHECKSUM:-0}" = 1 ]; then
  printf 'input %s\noutput %s\nsmall_output %s\nreal_input %s\nreal_output %s\n' "$input_sum" \
    "$output_sum" "$small_sum" "$real_input_sum" "$real_output_sum" >"$expected"
  echo "checksums recorded in bench/expected_checksum.txt"
elif [ -f "$expected" ]; then
  if [ "$(awk '$1 == "input" {print $2}' "$expected")" != "$input_sum" ]; then
    echo "CHECKSUM: the generated input differs from the one recorded; the output cannot be compared" | tee -a "$results"
    exit 1
  fi
  recorded() { awk -v k="$1" '$1 == k {print $2}' "$expected"; }
  if [ "$(recorded output)" != "$output_sum" ]; then
    echo "CHECKSUM MISMATCH: the converted big file differs from the recorded output" | tee -a "$results"
    exit 1
  fi
  if [ "$(recorded small_output)" != "$small_sum" ]; then
    echo "CHECKSUM MISMATCH: the converted small files differ from the recorded output" | tee -a "$results"
    exit 1
  fi
  if [ "$have_real" = 1 ] && [ "$(recorded real_input)" != "$real_input_sum" ]; then
    echo "checksum: the real code here is not the one recorded; its output is not compared" | tee -a "$results"
  elif [ "$have_real" = 1 ] && [ "$(recorded real_output)" != "$real_output_sum" ]; then
    echo "CHECKSUM MISMATCH: the converted real code differs from the recorded output" | tee -a "$results"
    exit 1
  fi
  echo "checksum: converted outputs match bench/expected_checksum.txt" | tee -a "$results"
fi
