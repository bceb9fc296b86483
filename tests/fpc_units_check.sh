#!/bin/bash
# Converts the units of a Free Pascal source directory with recaser and
# compiles each with `fpc -a` before and after: a case change must not change
# the assembler.
#
#   tests/fpc_units_check.sh RECASER [SOURCE_DIR] [RECASER_ARGS...]
#   tests/fpc_units_check.sh --one-run RECASER [SOURCE_DIR] [RECASER_ARGS...]
#
# The first form converts one file per run, so that no spelling crosses files
# (the arguments default to "--words fpc -d"). With --one-run a copy of the
# whole directory is converted by a single `--in-place --recursive` run, its
# include files and subdirectories too, so that spellings cross files as they
# do in a real run (the arguments default to "--words fpc --declarations").
# SOURCE_DIR defaults to the fcl-base units of /usr/share/fpcsrc. Prints one
# line per unit that differs and a summary; exit code 1 when any unit that
# compiled before fails or differs after.
set -u
one_run=0
if [ "${1:-}" = --one-run ]; then
  one_run=1
  shift
fi
recaser=$(realpath "$1")
src=${2:-$(ls -d /usr/share/fpcsrc/*/packages/fcl-base/src 2>/dev/null | tail -1)}
shift $(($# < 2 ? $# : 2))
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  if [ $one_run -eq 1 ]; then args=(--words fpc --declarations); else args=(--words fpc -d); fi
fi
if [ -z "$src" ] || [ ! -d "$src" ] || ! command -v fpc >/dev/null; then
  echo "fpc_units_check: needs fpc and a source directory (default: fcl-base in /usr/share/fpcsrc)"
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

includes() {  # the include directories of a copy of the source directory
  local d
  echo "-Fi$1"
  for d in "$1"/*/; do echo "-Fi$d"; done
}

# tree unit-file [include-root]: compiles into tree/out-UNIT, log in
# tree/out-UNIT.log; include files are found below the tree itself, or below
# include-root when it is given.
compile() {
  local unit=${2%.*}
  local -a inc
  mapfile -t inc < <(includes "${3:-$1}")
  (cd "$1" && mkdir -p "out-$unit" && fpc -a -FU"out-$unit" "${inc[@]}" "$2" >"out-$unit.log" 2>&1)
}

compiled=0 same=0 differ=0 failed=0
compare() {  # before-tree after-tree unit-file [include-root]
  local unit=${3%.*}
  if ! compile "$2" "$3" ${4:+"$4"}; then
    echo "$unit: compiles before, fails after"
    sed -n '1,5p' "$2/out-$unit.log" | sed 's/^/    /'
    failed=$((failed + 1))
  elif cmp -s "$1/out-$unit/$unit.s" "$2/out-$unit/$unit.s"; then
    same=$((same + 1))
  else
    echo "$unit: assembler differs"
    diff "$1/out-$unit/$unit.s" "$2/out-$unit/$unit.s" | grep '^[<>]' | head -6 | sed 's/^/    /'
    differ=$((differ + 1))
  fi
}

if [ $one_run -eq 1 ]; then
  cp -r "$src" "$work/before"
  cp -r "$src" "$work/after"
  if ! (cd "$work/after" && "$recaser" --in-place --recursive "${args[@]}" . >"$work/run.log" 2>&1)
  then
    echo "recaser failed:"
    sed -n '1,5p' "$work/run.log" | sed 's/^/    /'
    exit 1
  fi
  changed=$(diff -rq "$work/before" "$work/after" | wc -l)
  for file in "$work/before"/*.pp "$work/before"/*.pas; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    compile "$work/before" "$name" || continue
    compiled=$((compiled + 1))
    compare "$work/before" "$work/after" "$name"
  done
  echo "files changed: $changed"
else
  for file in "$src"/*.pp "$src"/*.pas; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    unit=${name%.*}
    mkdir -p "$work/$unit/before" "$work/$unit/after"
    cp "$file" "$work/$unit/before/"
    cp "$file" "$work/$unit/after/"
    compile "$work/$unit/before" "$name" "$src" || continue
    compiled=$((compiled + 1))
    (cd "$work/$unit/after" && "$recaser" "${args[@]}" -o "$name" >/dev/null 2>&1)
    out=$(cd "$work/$unit/after" && ls | grep -i '\.fmt$' | head -1)
    if [ -z "$out" ]; then
      echo "$unit: not converted"
      failed=$((failed + 1))
      continue
    fi
    mv "$work/$unit/after/$out" "$work/$unit/after/$name"
    compare "$work/$unit/before" "$work/$unit/after" "$name" "$src"
  done
fi
echo "units compiled before: $compiled; same assembler after: $same; differ: $differ; fail: $failed"
[ $((differ + failed)) -eq 0 ]
