#!/usr/bin/env bash
# Every file the documentation names is there: paths in backticks (taken from
# the repository's root) whose first folder is one of the repository's, and
# relative links (taken from the page's folder), in README.md, DEVELOPERS.md
# and docs/*.md. Generated places (the root-anchored names of .gitignore) and
# fenced code blocks are passed over; "NAME.*" must match a file. The README
# stays under 300 lines.
#
#   tests/docs_check.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

ignored=()
while IFS= read -r line; do
  [[ $line == /* ]] && ignored+=("${line#/}")
done <.gitignore

# True when `path` lies in a generated place.
generated() {
  local pattern
  for pattern in "${ignored[@]}"; do
    # shellcheck disable=SC2053
    [[ $1 == $pattern || $1 == ${pattern%/}/* ]] && return 0
  done
  return 1
}

present() {
  if [[ $1 == *'*'* ]]; then
    compgen -G "$1" >/dev/null
  else
    [ -e "$1" ]
  fi
}

checked=0
missing=0
report() {  # page, name, path
  checked=$((checked + 1))
  if ! present "$3"; then
    echo "$1: names $2, which is not there"
    missing=$((missing + 1))
  fi
}

# The backticked spans and link targets of `page` outside fenced blocks, one
# a line, each prefixed with "` " or "( ".
names_of() {
  awk '/^[[:space:]]*```/ { fenced = !fenced; next }
       !fenced {
         line = $0
         while (match(line, /`[^`]+`/)) {
           print "` " substr(line, RSTART + 1, RLENGTH - 2)
           line = substr(line, RSTART + RLENGTH)
         }
         line = $0
         while (match(line, /\]\([^)]+\)/)) {
           print "( " substr(line, RSTART + 2, RLENGTH - 3)
           line = substr(line, RSTART + RLENGTH)
         }
       }' "$1"
}

for page in README.md DEVELOPERS.md docs/*.md; do
  while IFS= read -r entry; do
    text=${entry:2}
    if [[ $entry == '( '* ]]; then
      target=${text%%#*}
      [[ -z $target || $target == *:* ]] && continue  # an anchor, a URL, mailto:
      report "$page" "$text" "$(dirname "$page")/$target"
      continue
    fi
    read -ra words <<<"$text"
    for word in "${words[@]}"; do
      word=${word#./}
      [[ $word == */* && $word != /* && $word != ../* && $word != *[\<\>\{\}\$~]* ]] || continue
      [ -d "${word%%/*}" ] || continue  # no folder of ours: a user's path
      generated "$word" && continue
      report "$page" "$word" "${word%/}"
      [ -z "${DOCS_CHECK_VERBOSE:-}" ] || echo "$page: $word"
    done
  done < <(names_of "$page")
done

echo "$checked names in the documentation checked, $missing not there"
# The README is what a user reads first: the rest goes to docs/.
lines=$(wc -l <README.md)
[ "$lines" -lt 300 ] || echo "README.md has $lines lines; keep it under 300 (move details to docs/)"
[ "$checked" -gt 0 ] && [ "$missing" -eq 0 ] && [ "$lines" -lt 300 ]
