#!/usr/bin/env bash
# Tests of the Windows programs under Wine:
#  1. the command-line cases of windows_cli_test.cpp, one Wine process that
#     starts recaser.exe and retable.exe for each case;
#  2. a differential check: recaser.exe converts the examples and generated
#     inputs, under several switch sets in one run, to exactly the bytes the
#     Linux build writes, with the same console output (paths aside), and
#     retable.exe lays out the same table record as the Linux retable.
#
#   tests/windows/run.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_build=$(realpath "${1:-build}")
windows_build=$(realpath "${2:-build-windows}")
source_dir=$(pwd)

for tool in wine x86_64-w64-mingw32-g++; do
  command -v "$tool" >/dev/null || { echo "tests/windows/run.sh: $tool is missing" >&2; exit 1; }
done

if ! cmake --build "$windows_build" --target windows_cli_tests >"$windows_build/tests.log" 2>&1; then
  tail -30 "$windows_build/tests.log"
  exit 1
fi

scratch=$(mktemp -d)
# Wine keeps its state in a prefix of its own, made once (the first start
# takes a while) and kept between runs; no dialogs, no desktop integration.
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/recaser-wineprefix-$(id -u)}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Runs that share the prefix take turns: each ends by stopping the prefix's
# Wine server, which would kill another run's programs half way.
exec 9>"$WINEPREFIX.lock"
flock 9
# A drive letter of its own and the share \\recaser-test-PID\share are
# directories of the scratch area, so that a settings file above a drive's
# or a share's root can be shown not to be found. Runs at the same time
# share the prefix, so each takes a letter no other run holds.
drive_link=
share_name=recaser-test-$$
share_link=$WINEPREFIX/dosdevices/unc/$share_name/share
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -f "$share_link"
  rmdir "$(dirname "$share_link")" 2>/dev/null || true
  [ -z "$drive_link" ] || rm -f "$drive_link"
  rm -rf "$scratch"
}
trap cleanup EXIT
# A new prefix is made by Wine itself first: a dosdevices folder made here
# beforehand would keep Wine from linking drive C: into it.
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
mkdir -p "$scratch/cli/above-drive/drive" "$scratch/cli/above-share/share" \
  "$WINEPREFIX/dosdevices/unc"
for letter in m n o p q r s t u v w x y; do
  if ln -s "$scratch/cli/above-drive/drive" "$WINEPREFIX/dosdevices/$letter:" 2>/dev/null; then
    drive_link=$WINEPREFIX/dosdevices/$letter:
    export RECASER_TEST_DRIVE=$letter:
    break
  fi
done
mkdir -p "$(dirname "$share_link")"
ln -sfn "$scratch/cli/above-share/share" "$share_link"
export RECASER_TEST_SHARE="\\\\$share_name\\share"
wineserver -p 60 2>/dev/null || true

# Wine shows the root of the Unix file system as drive Z:.
win() { printf 'Z:%s' "${1//\//\\}"; }

status=0
SECONDS=0
echo "== Windows command-line tests (Wine)"
# A Wine that dies early may still exit 0: the summary line must be there too.
if ! wine "$windows_build/windows_cli_tests.exe" "$(win "$windows_build/recaser.exe")" \
    "$(win "$windows_build/retable.exe")" "$(win "$source_dir")" "$(win "$scratch/cli")" |
    tee "$scratch/cli.log" || ! grep -Eq '^[1-9][0-9]* checks, 0 failed' "$scratch/cli.log"; then
  echo "the Windows command-line tests did not all run and pass"
  status=1
fi

echo "($SECONDS s)"
SECONDS=0
echo "== recaser.exe against the Linux build"
# Inputs: the examples, generated programs, and hostile bytes.
tools="$linux_build/windows-test-tools"
mkdir -p "$tools"
for source in bench/make_input.cpp tests/windows/make_hostile.cpp; do
  tool="$tools/$(basename "$source" .cpp)"
  [ "$tool" -nt "$source" ] || g++ -std=c++20 -O1 -o "$tool" "$source"
done
mkdir -p "$scratch/inputs"
cp examples/*.PAS "$scratch/inputs/"
"$tools/make_input" small "$scratch/inputs" 60 examples >/dev/null
"$tools/make_hostile" "$scratch/inputs" 60
# The same command line for both: switch sets applied left to right, each to
# a copy of the inputs; names learned in one set carry into the next.
args=()
sets=("-x" "-u -ep" "-lu -fb -e" "-f -nr -db" "-l -d" "-xd -nu -ep")
for i in "${!sets[@]}"; do
  for side in linux windows; do cp -r "$scratch/inputs" "$scratch/$side-$i"; done
  # shellcheck disable=SC2206
  args+=(${sets[$i]} "SET$i/*.*")
done
run_side() {
  local side=$1
  shift
  mkdir -p "$scratch/$side"
  for i in "${!sets[@]}"; do mv "$scratch/$side-$i" "$scratch/$side/SET$i"; done
  (cd "$scratch/$side" && "$@" -o "${args[@]}" >"$scratch/$side.console" || true)
}
run_side linux "$linux_build/recaser"
run_side windows wine "$windows_build/recaser.exe"
# Windows names the files Z:\...\SETn\NAME, Linux /.../SETn/NAME.
sed -e 's|\\|/|g' -e "s|Z:$scratch/windows/|@/|g" "$scratch/windows.console" >"$scratch/windows.normal"
sed -e "s|$scratch/linux/|@/|g" "$scratch/linux.console" >"$scratch/linux.normal"
if ! cmp -s "$scratch/linux.normal" "$scratch/windows.normal"; then
  echo "console output differs:"
  diff <(tr '\r' '\n' <"$scratch/linux.normal") <(tr '\r' '\n' <"$scratch/windows.normal") |
    head -20
  status=1
fi
files=0
differ=0
while IFS= read -r -d '' f; do
  rel=${f#"$scratch/linux/"}
  files=$((files + 1))
  if ! cmp -s "$f" "$scratch/windows/$rel"; then
    [ $differ -lt 10 ] && echo "differs: $rel"
    differ=$((differ + 1))
  fi
done < <(find "$scratch/linux" -type f -print0)
windows_files=$(find "$scratch/windows" -type f | wc -l)
echo "$files files compared, $differ differ"
if [ "$differ" -ne 0 ] || [ "$windows_files" -ne "$files" ] || [ "$files" -lt 100 ]; then
  echo "expected the same $files files on both sides (windows has $windows_files)"
  status=1
fi

echo "($SECONDS s)"
SECONDS=0
echo "== retable.exe against the Linux retable"
record_of() {  # the 61467-byte record that starts before the signature
  local offset
  offset=$(LC_ALL=C grep -obUaP '\xfeKAZMO\xfe' "$1" | head -1 | cut -d: -f1)
  tail -c +"$offset" "$1" | head -c 61467
}
for side in linux windows; do mkdir -p "$scratch/rt-$side"; done
cp data/RECASER.TXT "$scratch/rt-linux/" && cp data/RECASER.TXT "$scratch/rt-windows/"
cp "$linux_build/recaser" "$scratch/rt-linux/"
cp "$windows_build/recaser.exe" "$scratch/rt-windows/"
(cd "$scratch/rt-linux" && "$linux_build/retable" -fu -ep >/dev/null)
(cd "$scratch/rt-windows" && wine "$windows_build/retable.exe" -fu -ep >/dev/null)
if ! cmp -s <(record_of "$scratch/rt-linux/recaser") <(record_of "$scratch/rt-windows/recaser.exe"); then
  echo "the table records differ"
  status=1
else
  echo "same table record"
fi
echo "($SECONDS s)"

[ $status -eq 0 ] && echo "Windows tests passed" || echo "Windows tests FAILED"
exit $status
