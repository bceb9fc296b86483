#!/bin/bash
# Converts each unit of a Free Pascal source directory with recaser, one file
# per run so that no spelling crosses files, and compiles it with `fpc -a`
# before and after: a case change must not change the assembler.
#
#   tests/fpc_units_check.sh RECASER [SOURCE_DIR] [RECASER_ARGS...]
#
# SOURCE_DIR defaults to the fcl-base units of /usr/share/fpcsrc; the
# arguments default to "--words fpc -d". Prints one line per unit that
# differs and a summary; exit code 1 when any unit that compiled before
# fails or differs after.
set -u
recaser=$(realpath "$1")
src=${2:-$(ls -d /usr/share/fpcsrc/*/packages/fcl-base/src 2>/dev/null | tail -1)}
shift $(($# < 2 ? $# : 2))
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--words fpc -d)
if [ -z "$src" ] || [ ! -d "$src" ] || ! command -v fpc >/dev/null; then
  echo "fpc_units_check: needs fpc and a source directory (default: fcl-base in /usr/share/fpcsrc)"
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
includes=(-Fi"$src")
for d in "$src"/*/; do includes+=(-Fi"$d"); done

compile() {  # directory unit-file
  (cd "$1" && mkdir -p out && fpc -a -FUout "${includes[@]}" "$2" >compile.log 2>&1)
}

compiled=0 same=0 differ=0 failed=0
for file in "$src"/*.pp "$src"/*.pas; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  unit=${name%.*}
  mkdir -p "$work/$unit/before" "$work/$unit/after"
  cp "$file" "$work/$unit/before/"
  cp "$file" "$work/$unit/after/"
  compile "$work/$unit/before" "$name" || continue
  compiled=$((compiled + 1))
  (cd "$work/$unit/after" && "$recaser" "${args[@]}" -o "$name" >/dev/null 2>&1)
  out=$(cd "$work/$unit/after" && ls | grep -i '\.fmt$' | head -1)
  if [ -z "$out" ]; then
    echo "$unit: not converted"
    failed=$((failed + 1))
    continue
  fi
  mv "$work/$unit/after/$out" "$work/$unit/after/$name"
  if ! compile "$work/$unit/after" "$name"; then
    echo "$unit: compiles before, fails after"
    sed -n '1,5p' "$work/$unit/after/compile.log" | sed 's/^/    /'
    failed=$((failed + 1))
  elif cmp -s "$work/$unit/before/out/$unit.s" "$work/$unit/after/out/$unit.s"; then
    same=$((same + 1))
  else
    echo "$unit: assembler differs"
    diff "$work/$unit/before/out/$unit.s" "$work/$unit/after/out/$unit.s" | grep '^[<>]' |
      head -6 | sed 's/^/    /'
    differ=$((differ + 1))
  fi
done
echo "units compiled before: $compiled; same assembler after: $same; differ: $differ; fail: $failed"
[ $((differ + failed)) -eq 0 ]
