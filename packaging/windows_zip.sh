#!/usr/bin/env bash
# Makes recaser-VERSION-win64.zip from a Windows build: the programs with the
# word lists beside them (where they look first), the man pages as HTML in
# doc\, README.txt and LICENSE.txt with CR LF line ends.
# Every entry gets the time SOURCE_DATE_EPOCH and fixed permissions, in
# byte order, without extra fields, so one commit gives the same bytes.
#
#   packaging/windows_zip.sh WINDOWS_BUILD VERSION
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
version=$2
: "${SOURCE_DATE_EPOCH:?is needed for the time of every entry}"
for tool in zip mandoc; do
  command -v "$tool" >/dev/null || { echo "packaging/windows_zip.sh: $tool is missing" >&2; exit 1; }
done

name=recaser-$version-win64
stage=$build/zip
top=$stage/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$top/doc"
cp "$build/recaser.exe" "$top/RECASER.EXE"
cp "$build/retable.exe" "$top/RETABLE.EXE"
cp data/RECASER.TXT data/fpc.txt "$top/"
for page in recaser retable; do
  # A page named in SEE ALSO links to its neighbour.
  mandoc -Thtml -Oman=%N.html "$build/man/$page.1" >"$top/doc/$page.html"
done
crlf() { sed 's/\r$//; s/$/\r/'; }
sed "s/@VERSION@/$version/" packaging/windows-readme.txt | crlf >"$top/README.txt"
cat packaging/copyright packaging/copyright-windows | crlf >"$top/LICENSE.txt"

find "$top" -type d -exec chmod 755 {} +
find "$top" -type f -exec chmod 644 {} +
chmod 755 "$top/"*.EXE
find "$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$stage" && find "$name" -type f | LC_ALL=C sort |
  TZ=UTC zip -q -X -9 -D "../$name.zip" -@)
echo "$build/$name.zip"
