#!/usr/bin/env bash
# Checks the three archives as their users get them:
#  1. the Debian package: built twice (identical), lintian without errors,
#     then its programs, word lists and man pages, and those of `make
#     install`; with --install it is
#     installed with dpkg, checked there, and purged, leaving no file behind
#     (root on a machine of its own only: CI);
#  2. the Windows zip: built twice (identical), unpacked, RECASER.EXE run
#     from it under Wine on the examples, giving the Linux outputs;
#  3. the source archive: made twice (identical), unpacked alone, and
#     `make test` passes in it.
#
#   tests/package_check.sh [--install]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
install=false
[ "${1:-}" = "--install" ] && install=true
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(sed -n 's/^project(Recaser VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
deb=recaser_${version}_$arch.deb
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

scratch=$(mktemp -d)
# The unprivileged user of the checks must reach the unpacked programs.
chmod 755 "$scratch"
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/recaser-wineprefix-$(id -u)}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  command -v wineserver >/dev/null && wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The examples converted with the defaults by `$@ *.PAS` in a fresh
# directory must be the committed outputs.
check_examples() {
  local what=$1 dir=$scratch/examples-$RANDOM
  shift
  mkdir "$dir" && cp examples/*.PAS "$dir/"
  (cd "$dir" && "$@" '*.PAS' >"$dir/console.txt" 2>&1) || fail "$what: exit code $? on the examples"
  for expected in examples/expected/*.FMT; do
    cmp -s "$expected" "$dir/$(basename "$expected")" || fail "$what: $(basename "$expected") differs"
  done
}

# What an installed tree under `root` must do: `root`/usr/bin/recaser and
# retable, their word lists and their refusal to patch themselves for a user.
check_programs() {
  local root=$1
  local recaser=$root/usr/bin/recaser retable=$root/usr/bin/retable
  [ "$("$recaser" --version)" = "recaser $version" ] || fail "recaser --version"
  [ "$("$retable" --version)" = "retable $version" ] || fail "retable --version"
  check_examples "$recaser" "$recaser"
  # --words fpc finds the shipped list beside the program.
  local expected_fpc
  expected_fpc=$(build/recaser --words "$source_dir/data/fpc.txt" - <examples/SHAPES.PAS)
  [ "$("$recaser" --words fpc - <examples/SHAPES.PAS)" = "$expected_fpc" ] ||
    fail "recaser --words fpc"
  # A user may not change the packaged recaser; retable names the ways
  # around it, and its copy works.
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    local home=$scratch/home before
    mkdir -p "$home" && chmod 777 "$home"
    before=$(sha256sum <"$recaser")
    local as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home")
    local out code=0
    out=$(cd "$home" && "${as_user[@]}" "$retable" -ur 2>&1) || code=$?
    [ "$code" = 5 ] || fail "retable on the packaged recaser: exit code $code"
    grep -q 'retable --output ~/bin/recaser' <<<"$out" || fail "retable does not name --output"
    [ "$(sha256sum <"$recaser")" = "$before" ] || fail "retable changed the packaged recaser"
    (cd "$home" && "${as_user[@]}" "$retable" -ur --output "$home/recaser" >/dev/null) ||
      fail "retable --output as a user"
    [ "$(echo 'BEGIN end.' | "$home/recaser" -)" = "BEGIN END." ] || fail "the configured copy"
    rm -rf "$home"
  fi
}

# A library compiled into the programs needs its licence in the package.
for library in toml++ nlohmann; do
  if grep -rqs "#include <$library/" shared recaser retable; then
    grep -q "^Files: ${library%%/*}" packaging/copyright || fail "packaging/copyright lacks $library"
  fi
done

echo "== Debian package"
SECONDS=0
for build in build-package build-package-again; do
  make --no-print-directory package PACKAGE_BUILD=$build JOBS="$jobs" >"$scratch/$build.log" 2>&1 ||
    { tail -20 "$scratch/$build.log"; exit 1; }
done
cmp build-package/"$deb" build-package-again/"$deb" || fail "two builds of $deb differ"
make --no-print-directory build JOBS="$jobs" >/dev/null
if command -v lintian >/dev/null; then
  # Errors fail. One warning is left: wrong-name-for-changelog-of-native-package,
  # as the version has no Debian revision and the changelog is changelog.Debian.gz.
  lintian --fail-on error build-package/"$deb" ||
    fail "lintian reports errors"
else
  fail "lintian is not installed"
fi
dpkg-deb -f build-package/"$deb" Depends | grep -q '^libc6 ' || fail "no libc6 in Depends"
contents=$(dpkg-deb -c build-package/"$deb")
for file in usr/bin/recaser usr/bin/retable usr/share/recaser/RECASER.TXT usr/share/recaser/fpc.txt \
  usr/share/man/man1/recaser.1.gz usr/share/man/man1/retable.1.gz \
  usr/share/doc/recaser/copyright usr/share/doc/recaser/changelog.Debian.gz; do
  grep -q " \./$file\$" <<<"$contents" || fail "$deb lacks /$file"
done
dpkg-deb -x build-package/"$deb" "$scratch/root"
check_programs "$scratch/root"
rm -rf "$scratch/root"
# `make install` lays out the same tree.
make --no-print-directory install PREFIX="$scratch/prefix/usr" >/dev/null || fail "make install"
check_programs "$scratch/prefix"
for file in share/man/man1/recaser.1.gz share/doc/recaser/copyright; do
  [ -f "$scratch/prefix/usr/$file" ] || fail "make install: no $file"
done
rm -rf "$scratch/prefix"

if $install; then
  [ "$(id -u)" = 0 ] || { echo "--install needs root"; exit 1; }
  dpkg -s recaser >/dev/null 2>&1 && { echo "recaser is installed already"; exit 1; }
  command -v man >/dev/null || fail "man is not installed"
  snapshot() { find /usr /etc /opt -xdev 2>/dev/null | LC_ALL=C sort; }
  snapshot >"$scratch/before"
  # Images that leave out documentation still get this package's.
  dpkg --path-include='/usr/share/man/man1/re*' --path-include='/usr/share/doc/recaser/*' \
    -i build-package/"$deb" >/dev/null || fail "dpkg -i"
  check_programs /
  [ -z "$(dpkg --verify recaser)" ] || fail "dpkg --verify recaser: $(dpkg --verify recaser)"
  for page in recaser retable; do
    man -P cat "$page" 2>/dev/null | grep -q "$page $version" || fail "man $page"
  done
  dpkg --purge recaser >/dev/null || fail "dpkg --purge"
  snapshot >"$scratch/after"
  diff "$scratch/before" "$scratch/after" || fail "dpkg --purge left files behind"
  [ ! -e /var/lib/dpkg/info/recaser.list ] || fail "dpkg still lists recaser"
fi
echo "($SECONDS s)"

echo "== Windows zip"
SECONDS=0
zip=recaser-$version-win64.zip
for build in build-windows-package build-windows-package-again; do
  make --no-print-directory windows-package WINDOWS_PACKAGE_BUILD=$build JOBS="$jobs" \
    >"$scratch/$build.log" 2>&1 || { tail -20 "$scratch/$build.log"; exit 1; }
done
cmp build-windows-package/"$zip" build-windows-package-again/"$zip" || fail "two builds of $zip differ"
unzip -q build-windows-package/"$zip" -d "$scratch/windows"
unpacked=$scratch/windows/recaser-$version-win64
for file in RECASER.EXE RETABLE.EXE RECASER.TXT fpc.txt doc/recaser.html \
  doc/retable.html README.txt LICENSE.txt; do
  [ -f "$unpacked/$file" ] || fail "$zip lacks $file"
done
for text in README.txt LICENSE.txt; do
  [ "$(tr -cd '\n' <"$unpacked/$text" | wc -c)" = "$(tr -cd '\r' <"$unpacked/$text" | wc -c)" ] ||
    fail "$text has not CR LF line ends"
done
if command -v wine >/dev/null; then
  wineserver -p 60 2>/dev/null || true
  check_examples "RECASER.EXE under Wine" wine "$unpacked/RECASER.EXE"
  [ "$(wine "$unpacked/RECASER.EXE" --words fpc - <examples/SHAPES.PAS | tr -d '\r')" = \
    "$(build/recaser --words fpc - <examples/SHAPES.PAS | tr -d '\r')" ] ||
    fail "RECASER.EXE --words fpc"
  [ "$(wine "$unpacked/RETABLE.EXE" --version | tr -d '\r')" = "retable $version" ] ||
    fail "RETABLE.EXE --version"
else
  fail "wine is not installed"
fi
echo "($SECONDS s)"

echo "== Source archive"
SECONDS=0
make --no-print-directory dist >/dev/null
mv "recaser-$version.tar.gz" "$scratch/first.tar.gz"
make --no-print-directory dist >/dev/null
cmp "$scratch/first.tar.gz" "recaser-$version.tar.gz" || fail "two source archives differ"
mkdir "$scratch/dist" && tar -xzf "recaser-$version.tar.gz" -C "$scratch/dist"
rm "recaser-$version.tar.gz"
if ! make --no-print-directory -C "$scratch/dist/recaser-$version" test JOBS="$jobs" \
  >"$scratch/dist.log" 2>&1; then
  tail -30 "$scratch/dist.log"
  fail "make test in the unpacked source archive"
fi
echo "($SECONDS s)"

[ "$status" = 0 ] && echo "package checks passed"
exit "$status"
