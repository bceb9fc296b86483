#!/usr/bin/env bash
# Converts every Pascal source of the Free Pascal sources with two recaser
# binaries and compares the results byte for byte: converted files, console
# output and exit code. A speed-up must not change a single byte.
#
#   bash bench/compare_outputs.sh OLD_RECASER NEW_RECASER [SOURCE_DIR]
#   MODES=1 bash bench/compare_outputs.sh ...   (the Unix modes too)
#
# SOURCE_DIR defaults to /usr/share/fpcsrc; its .pp, .pas and .inc files are
# copied once, numbered in byte order of their paths, into a work directory
# (COMPARE_WORK, default bench/work/compare), so that one run converts them
# all and what is learned from one file governs the next.
set -euo pipefail
old=$(realpath "${1:?usage: compare_outputs.sh OLD_RECASER NEW_RECASER [SOURCE_DIR]}")
new=$(realpath "${2:?usage: compare_outputs.sh OLD_RECASER NEW_RECASER [SOURCE_DIR]}")
sources=${3:-/usr/share/fpcsrc}
# Two binaries that fail alike compare as the same: each must find the
# shipped word lists the cases name (a copy needs ../share/recaser beside it).
for binary in "$old" "$new"; do
  for list in fpc tp7; do
    if ! echo 'begin end.' | "$binary" --words "$list" - >/dev/null; then
      echo "compare_outputs.sh: $binary cannot read the word list $list" >&2
      exit 2
    fi
  done
done
cd "$(dirname "$0")/.."
work=${COMPARE_WORK:-$PWD/bench/work/compare}
stage=$work/stage

if [ ! -f "$stage/.made" ]; then
  rm -rf "$stage"
  mkdir -p "$stage"
  i=0
  while IFS= read -r -d '' f; do
    i=$((i + 1))
    cp "$f" "$stage/$(printf '%05d' "$i").PAS"
  done < <(find "$sources" -type f \( -name '*.pp' -o -name '*.pas' -o -name '*.inc' \) -print0 |
    LC_ALL=C sort -z)
  touch "$stage/.made"
fi
count=$(find "$stage" -name '*.PAS' | wc -l)

# Each case is a command line run in a fresh copy of the sources; switches
# between file specifications change the settings in the middle of a run.
cases=(
  "*.PAS"
  "-u *.PAS"
  "-e *.PAS"
  "-lr -fb -nd -xu -ep *.PAS"
  "0*.PAS -u 1*.PAS -e -lu 2*.PAS -x -db -fr 3*.PAS -l 4*.PAS -x *.PAS"
)
# With MODES=1, the Unix modes and the declarations pass as well; the filter
# gets every source at once on standard input.
if [ "${MODES:-0}" = 1 ]; then
  cases+=(
    "--check --recursive ."
    "--diff --recursive ."
    "--in-place -ur --recursive ."
    "--declarations *.PAS"
    "--declarations --words fpc --in-place --recursive ."
    "-lr --words tp7 *.PAS"
    "< -"
  )
  find "$stage" -name '*.PAS' -print0 | LC_ALL=C sort -z | xargs -0 cat >"$work/all.txt"
fi
# The console without the banner's version number, which two builds may differ in.
banner_free() { sed '1,3s/^Recaser version [^ ]* /Recaser version - /' "$1"; }
failed=0
for args in "${cases[@]}"; do
  # Both run in the same directory, since progress lines name the files.
  for side in old new; do
    rm -rf "${work:?}/$side" "${work:?}/run"
    cp -al "$stage" "$work/run"
    binary=$old
    [ "$side" = new ] && binary=$new
    # The wildcards are recaser's to expand, not the shell's.
    set +e -f
    if [ "$args" = "< -" ]; then
      (cd "$work/run" && "$binary" - <"$work/all.txt" >"../$side.console" 2>&1)
    else
      # shellcheck disable=SC2086 # the case is a list of arguments
      (cd "$work/run" && "$binary" $args >"../$side.console" 2>&1)
    fi
    echo $? >"$work/$side.rc"
    set -e +f
    mv "$work/run" "$work/$side"
  done
  if diff -rq "$work/old" "$work/new" >"$work/diff.txt" &&
      cmp -s <(banner_free "$work/old.console") <(banner_free "$work/new.console") &&
      cmp -s "$work/old.rc" "$work/new.rc"; then
    echo "same bytes: recaser $args ($count files, $(find "$work/new" -iname '*.FMT' | wc -l) outputs)"
  else
    echo "DIFFERENT: recaser $args"
    head -5 "$work/diff.txt"
    cmp <(banner_free "$work/old.console") <(banner_free "$work/new.console") || true
    failed=1
  fi
  rm -rf "${work:?}/old" "${work:?}/new"
done
exit "$failed"
