#!/usr/bin/env bash
# Builds the Debian package from the build folder into a temporary folder, reads
# its fields and its file list, extracts it with dpkg-deb -x and runs the program
# from the extracted tree.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
work=$(mktemp -d /tmp/primeprint-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/primeprint_${version}_${arch}.deb"
[[ -f $deb ]] || fail "no $deb; cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == primeprint ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == "list the primes of a range on a text screen and a printer" ]] \
    || fail "Description: $description"
(( $(wc -l <<<"$description") > 1 )) || fail "no extended description"
# Computed by dpkg-shlibdeps from the program itself: the C library and terminfo.
depends=$(field Depends)
[[ $depends == *"libc6 ("* && $depends == *"libtinfo6"* ]] || fail "Depends: $depends"

expected=$(printf '%s\n' ./usr/bin/primeprint ./usr/share/doc/primeprint/LICENSE \
    ./usr/share/doc/primeprint/README.md ./usr/share/doc/primeprint/copyright \
    ./usr/share/man/man1/primeprint.1.gz)
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | LC_ALL=C sort)
[[ $files == "$expected" ]] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"
owners=$(awk '{print $2}' <<<"$listing" | sort -u)
[[ $owners == root/root ]] || fail "owners: $owners"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# gzip -9n: no file name, no time stamp (flags 0, mtime 0), and the page itself.
page="$root/usr/share/man/man1/primeprint.1.gz"
header=$(od -An -tx1 -N10 "$page" | tr -d ' \n')
[[ ${header:0:8} == 1f8b0800 && ${header:8:8} == 00000000 && ${header:16:2} == 02 ]] \
    || fail "man page gzip header $header is not that of gzip -9n"
gzip -dc "$page" | cmp -s - "$source/primeprint.1" || fail "the packaged man page differs"

copyright="$root/usr/share/doc/primeprint/copyright"
grep -q "the primeprint authors" "$copyright" || fail "copyright names no authors"
grep -q "LICENSE" "$copyright" || fail "copyright does not name LICENSE"
grep -q "Permission is hereby granted" "$copyright" || fail "copyright holds no licence text"
cmp -s "$root/usr/share/doc/primeprint/LICENSE" "$source/LICENSE" || fail "LICENSE differs"

program="$root/usr/bin/primeprint"
[[ $(stat -c %a "$program") == 755 ]] || fail "program mode $(stat -c %a "$program")"
if readelf -S "$program" | grep -q '\.debug_info'; then
    fail "the packaged program is not stripped"
fi
answer=$("$program" --version </dev/null)
[[ $answer == "primeprint $version" ]] || fail "extracted program answers --version with '$answer'"
echo "package test: $(basename "$deb"), 5 files, $answer"
