#!/usr/bin/env bash
# The Lazarus package in the real IDE: builds an IDE with ide/lazarus/recaser_ide.lpk
# into a private configuration directory (the system's IDE is never touched), starts
# it under Xvfb on a copy of tests/lazarus/project, and drives it with xdotool:
# Current file, Undo, Check project, All files in project, Check project again.
# The files on disk must equal what recaser gives on the command line, undo must give
# back the exact text, and the Messages window (copied through the clipboard) must
# list the files. On failure a screenshot is left in the work directory.
#
#   tests/lazarus/ide_test.sh RECASER [WORKDIR]
#   tests/lazarus/ide_test.sh --build-only WORKDIR
#
# --build-only builds the IDE into WORKDIR and stops, so that a later run with
# that WORKDIR (CI: while other checks run) starts at the IDE.
# Skips (exit 0) when lazbuild is absent. JOBS sets lazbuild's process count.
set -euo pipefail
shopt -s inherit_errexit   # a failure inside $(...) ends the test too
test_start=$SECONDS

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build_only=
if [ "${1:-}" = --build-only ]; then
  build_only=yes
  recaser=
  set -- "" "${2:?usage: ide_test.sh --build-only WORKDIR}"
else
  recaser=$(realpath "${1:?usage: ide_test.sh RECASER [WORKDIR]}")
fi

if ! command -v lazbuild >/dev/null; then
  echo "ide_test: lazbuild not found: the Lazarus IDE test is skipped"
  exit 0
fi
for tool in Xvfb xdotool xclip import; do
  command -v "$tool" >/dev/null || { echo "ide_test: $tool is missing" >&2; exit 1; }
done

keep=${2:+yes}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/recaser-ide.XXXXXX")}
mkdir -p "$work"
work=$(realpath "$work")
lazdir=$(dirname "$(realpath "$(command -v lazbuild)")")
[ -f "$lazdir/ide/version.inc" ] || lazdir=$(ls -d /usr/lib/lazarus/*/ | sort -V | tail -1)
lazdir=${lazdir%/}
ide_version=$(tr -d "'\r\n" <"$lazdir/ide/version.inc")

# As root the Lazarus directory is writable and lazbuild would build into it: build
# and run as nobody instead, so that only the work directory can change.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
run() { "${as_user[@]}" env HOME="$work" PATH="$work/bin:$PATH" "$@"; }

xvfb_pid=
ide_pid=
finish() {
  local rc=$?
  set +e
  if [ $rc -ne 0 ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$work/failure.png" 2>/dev/null &&
      echo "ide_test: screenshot of the failure: $work/failure.png" >&2
  fi
  if [ -n "$ide_pid" ]; then kill "$ide_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; fi
  wait 2>/dev/null
  if [ $rc -eq 0 ] && [ -z "$keep" ]; then rm -rf "$work"; fi
  [ $rc -eq 0 ] || echo "ide_test: FAILED; work directory kept: $work" >&2
  exit $rc
}
trap finish EXIT
fail() { echo "ide_test: $*" >&2; exit 1; }

mkdir -p "$work/bin" "$work/pcp"
[ -n "$build_only" ] || cp "$recaser" "$work/bin/recaser"
# A work directory given again keeps its IDE while the package is unchanged.
rebuild=yes
if [ -x "$work/pcp/bin/lazarus" ] && diff -rq -x lib "$root/ide/lazarus" "$work/pkg" >/dev/null 2>&1; then
  rebuild=
fi
rm -rf "$work/pkg"
cp -r "$root/ide/lazarus" "$work/pkg"
rm -rf "$work/pkg/lib"
rm -rf "$work/project" "$work/expected" "$work/original"
for copy in project expected original; do cp -r "$here/project" "$work/$copy"; done
[ -n "${as_user[*]}" ] && chown -R nobody "$work"

# The IDE with the package.
start=$SECONDS
if [ -z "$rebuild" ]; then
  echo "ide_test: the IDE in $work is kept"
elif ! run lazbuild --pcp="$work/pcp" --max-process-count="${JOBS:-2}" -q \
  --add-package "$work/pkg/recaser_ide.lpk" --build-ide= >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  fail "the IDE with the package did not build"
fi
[ -x "$work/pcp/bin/lazarus" ] || fail "lazbuild made no $work/pcp/bin/lazarus"
[ -z "$rebuild" ] || echo "ide_test: IDE built in $((SECONDS - start)) s"
[ -z "$build_only" ] || exit 0

# A configuration the IDE starts from without a question: its own version, a
# compiler, sources, make, a debugger that needs no program, and an fppkg setup
# that finds the installed RTL (Debian's default one does not).
fpcdir=$(dirname "$(realpath "$(fpc -PB)")")
[ -d "$fpcdir/units" ] || fpcdir=$(dirname "$(ls -d /usr/lib/*/fpc/*/units /usr/lib/fpc/*/units 2>/dev/null | head -1)")
mkdir -p "$work/fppkg/config"
cat >"$work/fppkg/fppkg.cfg" <<CFG
[Global]
ConfigVersion=5
CompilerConfig=default
FPMakeCompilerConfig=default
CompilerConfigDir=$work/fppkg/config/
LocalRepository=$work/fppkg/
BuildDir=$work/fppkg/build/
ArchivesDir=$work/fppkg/archives/
RemoteMirrors=https://www.freepascal.org/repository/mirrors.xml
RemoteRepository=auto

[Repository]
Name=fpc
Description=Packages which are installed along with the Free Pascal Compiler
Path=$(dirname "$fpcdir")/{CompilerVersion}/
Prefix=/usr
CFG
cat >"$work/fppkg/config/default" <<CFG
[Defaults]
ConfigVersion=5
Compiler=$(command -v fpc)
OS=$(fpc -iTO)
CPU=$(fpc -iTP)
Version=$(fpc -iV)
CFG
cat >"$work/pcp/environmentoptions.xml" <<CFG
<?xml version="1.0" encoding="UTF-8"?>
<CONFIG>
  <EnvironmentOptions>
    <Version Value="110" Lazarus="$ide_version"/>
    <LazarusDirectory Value="$lazdir/"/>
    <CompilerFilename Value="$(command -v fpc)"/>
    <FPCSourceDirectory Value="/usr/share/fpcsrc/\$(FPCVER)/"/>
    <MakeFilename Value="$(command -v make || echo make)"/>
    <FppkgConfigFile Value="$work/fppkg/fppkg.cfg"/>
    <TestBuildDirectory Value="$work/"/>
    <Debugger>
      <Configs>
        <Config ConfigName="FpDebug" ConfigClass="TFpDebugDebugger" Active="True"/>
      </Configs>
    </Debugger>
  </EnvironmentOptions>
</CONFIG>
CFG
[ -n "${as_user[*]}" ] && chown -R nobody "$work"

# What the commands must give, from recaser on the command line (the project's
# recaser.toml asks for --declarations; older recasers have no settings file).
proj=$work/project
files=(demo.lpr shapes.pas names.pas vendor/legacy.pas)   # the project's order
if "$recaser" --help | grep -q -- --stdin-filepath; then
  filter=(- --stdin-filepath "$work/expected/demo.lpr")
else
  filter=(-)
fi
"$recaser" "${filter[@]}" <"$proj/demo.lpr" >"$work/current.expected"
cmp -s "$work/current.expected" "$proj/demo.lpr" && fail "Current file would change nothing"

# The IDE under Xvfb, on the project, with two files in editors.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
start=$SECONDS
cd "$proj"
# Started without a shell between, so that $! is the IDE itself.
"${as_user[@]}" env HOME="$work" PATH="$work/bin:$PATH" "$work/pcp/bin/lazarus" \
  --pcp="$work/pcp" --no-splash-screen "$proj/demo.lpi" "$proj/names.pas" \
  "$proj/vendor/legacy.pas" "$proj/demo.lpr" \
  >"$work/ide.log" 2>&1 &
ide_pid=$!

window() {   # window NAME-REGEX: the id of the visible window, waiting up to 60 s
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return; }
    kill -0 "$ide_pid" 2>/dev/null || fail "the IDE ended; see $work/ide.log"
    sleep 0.2
  done
  fail "no window '$1' appeared"
}
editor=$(window '^Source Editor$')
main=$(window '^Lazarus IDE v.* - demo$')
sleep 3   # the editors fill in after the window shows
echo "ide_test: IDE started in $((SECONDS - start)) s"

keys() { xdotool key --clearmodifiers --delay 150 "$@"; sleep 0.5; }
in_editor() {   # the keyboard to the source editor, its caret left alone
  xdotool windowfocus --sync "$editor"
  sleep 0.3
}
# recase_menu N: the Nth item (from 0) of Source > Recase: Recase is the last
# item of the Source menu, which opens with its first item selected.
recase_menu() {
  xdotool windowfocus --sync "$main"
  sleep 0.3
  keys alt+o
  keys Up Right
  local i
  for ((i = 0; i < $1; i++)); do keys Down; done
  keys Return
  sleep 1
}
# The text of the Messages window, through its popup menu: Copy > Copy All.
messages() {
  local win
  win=$(window '^Messages$')
  # xclip stays to serve the emptied clipboard until the IDE takes it over.
  printf '' | xclip -selection clipboard >/dev/null 2>&1
  xdotool mousemove --window "$win" 300 60 click 3
  sleep 0.7
  keys Down Down Down Down Down Down Right Up Return
  { xclip -o -selection clipboard 2>/dev/null || true; } | tr -d '\r'
}
# same FILE EXPECTED WHAT: waits up to 20 s for FILE to equal EXPECTED.
same() {
  for _ in $(seq 100); do cmp -s "$1" "$2" && return; sleep 0.2; done
  diff -u "$2" "$1" >&2 || true
  fail "$3"
}
# expect_messages WHAT LINE...: each LINE is in the Messages window, looked at
# up to five times while the command may still be running.
expect_messages() {
  local text line what=$1 try missing
  shift
  for try in 1 2 3 4 5; do
    text=$(messages)
    missing=
    for line in "$@"; do
      grep -qxF -- "$line" <<<"$text" || { missing=$line; break; }
    done
    if [ -z "$missing" ]; then last_messages=$text; return; fi
    sleep 1
  done
  printf '%s\n' "$text" >&2
  fail "$what: the Messages window lacks '$missing'"
}

# Current file, then save: the file is what the filter gives, and the caret
# stays where it was (a letter typed next lands at the start of line 3).
xdotool mousemove --window "$editor" 600 350 click 1
in_editor
keys ctrl+Home Down Down
keys ctrl+alt+shift+r
keys ctrl+s
same "$proj/demo.lpr" "$work/current.expected" "Current file did not give recaser's text"
expect_messages "Current file" "Recased demo.lpr"
in_editor
keys Q ctrl+s
sed '3s/^/Q/' "$work/current.expected" >"$work/caret.expected"
same "$proj/demo.lpr" "$work/caret.expected" "the caret moved in Current file"

# Undo, once for the letter and once for the whole recase, gives back the text.
keys ctrl+z ctrl+z ctrl+s
same "$proj/demo.lpr" "$work/original/demo.lpr" "Undo did not give back the text"

# In a selection (line 1 and its line end) only the selection is recased, and
# the selection stays: a letter typed next replaces it.
keys ctrl+Home shift+Down
keys ctrl+alt+shift+r
keys ctrl+s
{ head -1 "$work/original/demo.lpr" | "$recaser" "${filter[@]}"; tail -n +2 "$work/original/demo.lpr"; } \
  >"$work/selection.expected"
same "$proj/demo.lpr" "$work/selection.expected" "Current file on a selection"
keys Z ctrl+s
{ printf Z; tail -n +2 "$work/original/demo.lpr"; } >"$work/selected.expected"
same "$proj/demo.lpr" "$work/selected.expected" "the selection was lost in Current file"
keys ctrl+z ctrl+z ctrl+s
same "$proj/demo.lpr" "$work/original/demo.lpr" "Undo after a selection"

# expect_run NAME FILE...: what one recaser run over the project's FILE... as
# they are now gives, in $work/run-NAME.
expect_run() {
  local dir=$work/run-$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  cp -r "$proj/." "$dir/"
  (cd "$dir" && "$recaser" --declarations --in-place -- "$@")
}

# first_change A B: LINE,COLUMN of the first byte where file B differs from A.
first_change() {
  local byte line
  read -r byte line < <(cmp "$1" "$2" | sed -n 's/.*differ: byte \([0-9]*\), line \([0-9]*\).*/\1 \2/p')
  echo "$line,$((byte - $(head -n $((line - 1)) "$1" | wc -c)))"
}

# Check project lists every file that would change, at its first change;
# nothing is written.
expect_run check "${files[@]}"
at() { first_change "$proj/$1" "$work/run-check/$1"; }
recase_menu 3
expect_messages "Check project" \
  "demo.lpr($(at demo.lpr)) Warning: would be recased" \
  "shapes.pas($(at shapes.pas)) Warning: would be recased" \
  "names.pas($(at names.pas)) Warning: would be recased" \
  "3 of 3 files would be recased (1 excluded by their settings)"
grep -q legacy <<<"$last_messages" && fail "Check project lists the excluded vendor/legacy.pas"
for f in "${files[@]}"; do
  cmp -s "$proj/$f" "$work/original/$f" || fail "Check project changed $f"
done


# All open files (demo.lpr, names.pas and the excluded vendor/legacy.pas), as
# one run through their editors: nothing is saved, shapes.pas is left alone.
expect_run open demo.lpr names.pas vendor/legacy.pas
recase_menu 1
expect_messages "All open files" "Recased 2 files (1 excluded by their settings)"
cmp -s "$proj/shapes.pas" "$work/original/shapes.pas" || fail "All open files changed shapes.pas"
cmp -s "$proj/names.pas" "$work/original/names.pas" || fail "All open files saved names.pas"
in_editor
keys ctrl+shift+s
for f in demo.lpr names.pas vendor/legacy.pas; do
  same "$proj/$f" "$work/run-open/$f" "All open files: $f is not what recaser gives"
done

# All files in project, as one run: open files through their editors (saved
# here with Save All), the others on disk; then nothing is left to check.
expect_run all "${files[@]}"
recase_menu 2
expect_messages "All files in project" "Recased 3 files (1 excluded by their settings)"
in_editor
keys ctrl+shift+s
for f in "${files[@]}"; do
  same "$proj/$f" "$work/run-all/$f" "All files in project: $f is not what recaser gives"
done
[ -z "$(find "$proj" -name '*.recaser-ide-*')" ] || fail "a copy of an editor's text was left behind"
recase_menu 3
expect_messages "Check project after recasing" \
  "0 of 3 files would be recased (1 excluded by their settings)"
cmp -s "$proj/vendor/legacy.pas" "$work/original/vendor/legacy.pas" ||
  fail "an excluded file was recased"

# Recase on save (a project option): a word typed in is recased as the file is
# written.
recase_menu 4
in_editor
keys ctrl+Home B E G I N space ctrl+s
{ printf 'BEGIN '; cat "$work/run-all/demo.lpr"; } | "$recaser" "${filter[@]}" >"$work/save.expected"
same "$proj/demo.lpr" "$work/save.expected" "Recase on save"
grep -q 'Recaser/RecaseOnSave' "$proj/demo.lpi" || {
  keys ctrl+shift+s
  grep -q 'Recaser/RecaseOnSave' "$proj/demo.lpi" || fail "Recase on save is not kept in the project"
}

# With no recaser to run, Current file says so and changes nothing.
mv "$work/bin/recaser" "$work/bin/recaser.away"
in_editor
keys ctrl+End space ctrl+alt+shift+r
expect_messages "Current file without recaser" \
  "demo.lpr(1,1) Error: recaser: not found on PATH; set its path in Tools > Options > Environment > Recaser"
in_editor
keys BackSpace ctrl+s
same "$proj/demo.lpr" "$work/save.expected" "Current file without recaser changed the text"

echo "ide_test: passed (all in $((SECONDS - ${test_start:-0})) s)"
