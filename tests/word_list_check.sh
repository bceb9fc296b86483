#!/usr/bin/env bash
# Checks that a word list read at run time is the table recaser carries: with
# `--words tp7` and `--words data/RECASER.TXT` every source must come out
# byte for byte as the built-in table makes it, under the defaults and under
# `-ur -lb -fu`.
#
#   bash tests/word_list_check.sh RECASER [SOURCE_DIR...]
#
# SOURCE_DIR defaults to /usr/share/fpcsrc and the examples. Each source is
# converted on its own in filter mode, so that nothing learned crosses files;
# PARALLEL (default 2) runs go at once. Prints a count per list and command
# line, names the first sources that differ, and exits 1 when any does.
set -euo pipefail
recaser=$(realpath "${1:?usage: word_list_check.sh RECASER [SOURCE_DIR...]}")
shift
cd "$(dirname "$0")/.."
dirs=("$@")
[ ${#dirs[@]} -eq 0 ] && dirs=(/usr/share/fpcsrc examples)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "${dirs[@]}" -type f \( -iname '*.pp' -o -iname '*.pas' -o -iname '*.inc' \
  -o -iname '*.lpr' -o -iname '*.dpr' \) -print0 | LC_ALL=C sort -z >"$work/files"
count=$(tr -cd '\0' <"$work/files" | wc -c)

# One source, every list and command line: prints a line for each that
# differs from the built-in table's output (its bytes, messages or exit
# code).
check_one() {
  local recaser=$1 file=$2 settings list want got
  for settings in "" "-ur -lb -fu"; do
    # shellcheck disable=SC2086 # the settings are a list of switches
    want=$({ "$recaser" $settings - <"$file" | sha1sum; echo "${PIPESTATUS[0]}"; } 2>&1)
    for list in tp7 data/RECASER.TXT; do
      # shellcheck disable=SC2086
      got=$({ "$recaser" --words "$list" $settings - <"$file" | sha1sum; echo "${PIPESTATUS[0]}"; } 2>&1)
      [ "$got" = "$want" ] || printf '%s\t%s\t%s\n' "$list" "${settings:-defaults}" "$file"
    done
  done
}
export -f check_one
xargs -0 -n 1 -P "${PARALLEL:-2}" bash -c 'check_one "$0" "$1"' "$recaser" \
  <"$work/files" >"$work/differ"

failed=0
for list in tp7 data/RECASER.TXT; do
  for settings in defaults "-ur -lb -fu"; do
    n=$(awk -F'\t' -v l="$list" -v s="$settings" '$1 == l && $2 == s' "$work/differ" | wc -l)
    echo "--words $list, $settings: $((count - n)) of $count sources as the built-in table, $n differ"
    [ "$n" -eq 0 ] || failed=1
  done
done
if [ "$failed" -ne 0 ]; then
  echo "first sources that differ:"
  LC_ALL=C sort "$work/differ" | head -10
fi
exit "$failed"
