#!/usr/bin/env bash
# FPCUnit tests of the Lazarus package's IDE-free unit (ide/lazarus/recaserrun.pas),
# built with lazbuild in a work directory and run with RECASER naming the recaser
# to try for real.
#
#   tests/lazarus/unit_test.sh RECASER
#
# Skips (exit 0) when lazbuild is absent.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
recaser=$(realpath "${1:?usage: unit_test.sh RECASER}")

if ! command -v lazbuild >/dev/null; then
  echo "unit_test: lazbuild not found: the Lazarus package's unit tests are skipped"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/recaser-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/lazarus" "$work/ide/lazarus" "$work/pcp"
cp "$here"/recaserrun* "$work/tests/lazarus/"
cp "$root/ide/lazarus/recaserrun.pas" "$work/ide/lazarus/"
cp "$recaser" "$work/recaser"

# As root lazbuild could rebuild packages inside the Lazarus directory: run as
# nobody, who can write only the work directory.
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$work"
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
if ! "${as_user[@]}" env HOME="$work" lazbuild --pcp="$work/pcp" -q \
  "$work/tests/lazarus/recaserruntest.lpi" >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "unit_test: the tests did not build" >&2
  exit 1
fi
"${as_user[@]}" env HOME="$work" RECASER="$work/recaser" \
  "$work/tests/lazarus/recaserruntest" --all --format=plain
