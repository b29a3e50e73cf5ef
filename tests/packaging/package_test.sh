#!/usr/bin/env bash
# A packager's path, from a fresh copy of the sources with none of the test
# packages visible: a plain configure (tests off unless asked for) builds the
# program; cpack refuses to make a package with no Maintainer and names what
# to give; with one (given, or DEBFULLNAME and DEBEMAIL) it makes a package
# that lintian finds nothing in (no error, warning or hardening tag), with
# Debian's changelog, DEP-5 copyright, compressed documents and a stripped,
# hardened program that runs from the extracted tree.
#   package_test.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/fresh_copy.sh"
source "$here/hardening.sh"
work=$(mktemp -d /tmp/primeprint-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

copy="$work/primeprint"
fresh_copy "$source" "$copy"
build="$copy/build"
packager_cmake -S "$copy" -B "$build" >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; fail "a plain configure without GoogleTest failed"; }
grep -q '^PRIMEPRINT_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" || fail "the tests are not off by default"
cmake --build "$build" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the build failed"; }

package() { (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); }
arch=$(dpkg --print-architecture)
deb="$work/out/primeprint_${version}_${arch}.deb"

# No Maintainer: a refusal that says what to give, and no package.
if package; then fail "cpack made a package without a Maintainer"; fi
grep -q "needs a Maintainer" "$work/cpack.log" || { cat "$work/cpack.log" >&2; fail "the refusal does not say why"; }
grep -q "PRIMEPRINT_PACKAGE_MAINTAINER" "$work/cpack.log" || fail "the refusal does not name the option"
[[ ! -e $deb ]] || fail "a package was left behind"

# Debian's own source of a name, as dch reads it.
DEBFULLNAME="Debian Name" DEBEMAIL="debian@example.org" cmake "$build" >/dev/null
package || { cat "$work/cpack.log" >&2; fail "cpack failed with DEBFULLNAME and DEBEMAIL"; }
[[ $(dpkg-deb -f "$deb" Maintainer) == "Debian Name <debian@example.org>" ]] \
    || fail "Maintainer from DEBFULLNAME and DEBEMAIL: $(dpkg-deb -f "$deb" Maintainer)"
rm -rf "$work/out"

maintainer="Package Test <packager@example.org>"
cmake "$build" "-DPRIMEPRINT_PACKAGE_MAINTAINER=$maintainer" >/dev/null
package || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[[ -f $deb ]] || fail "no $deb; cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == primeprint ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer: $(field Maintainer)"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == "list the primes of a range on a text screen and a printer" ]] \
    || fail "Description: $description"
(( $(wc -l <<<"$description") > 1 )) || fail "no extended description"
# Computed by dpkg-shlibdeps from the program itself: the C library and nothing
# else (the C++ library or libtinfo would cost every start its loading; the
# program reads terminfo entries itself).
depends=$(field Depends)
[[ $depends == *"libc6 ("* ]] || fail "Depends: $depends"
[[ $depends != *"libstdc++"* && $depends != *"libgcc"* && $depends != *"libtinfo"* ]] || fail "Depends: $depends"

doc=./usr/share/doc/primeprint
expected=$(printf '%s\n' ./usr/bin/primeprint $doc/README.md.gz $doc/changelog.gz $doc/copyright \
    ./usr/share/man/man1/primeprint.1.gz)
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | LC_ALL=C sort)
[[ $files == "$expected" ]] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"
owners=$(awk '{print $2}' <<<"$listing" | sort -u)
[[ $owners == root/root ]] || fail "owners: $owners"

# What a Debian developer would be told to mend. lintian's own remarks (such
# as running as root) are not tags and are left out.
lintian --pedantic -I -E --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
tags=$(grep -E '^[EWIPXCON]: ' "$work/lintian.log" || true)
if grep -qE '^[EW]: |hardening' <<<"$tags"; then
    fail "lintian:"$'\n'"$tags"
fi
[[ -z $tags ]] || echo "package test: lintian notes:"$'\n'"$tags"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# gzip -9n: no file name, no time stamp (flags 0, mtime 0, best compression).
for file in usr/share/man/man1/primeprint.1.gz usr/share/doc/primeprint/README.md.gz \
    usr/share/doc/primeprint/changelog.gz; do
    header=$(od -An -tx1 -N10 "$root/$file" | tr -d ' \n')
    [[ ${header:0:8} == 1f8b0800 && ${header:8:8} == 00000000 && ${header:16:2} == 02 ]] \
        || fail "$file: gzip header $header is not that of gzip -9n"
done
gzip -dc "$root/usr/share/man/man1/primeprint.1.gz" | cmp -s - "$source/primeprint.1" \
    || fail "the packaged man page differs"
gzip -dc "$root/usr/share/doc/primeprint/README.md.gz" | cmp -s - "$source/README.md" \
    || fail "the packaged README differs"

# The changelog is Debian's form of CHANGELOG.md; its newest entry is this version.
changelog="$work/changelog"
gzip -dc "$root/usr/share/doc/primeprint/changelog.gz" >"$changelog"
[[ $(dpkg-parsechangelog -l "$changelog" -S Source) == primeprint ]] || fail "changelog names another package"
[[ $(dpkg-parsechangelog -l "$changelog" -S Version) == "$version" ]] \
    || fail "the changelog's newest version is $(dpkg-parsechangelog -l "$changelog" -S Version), not $version"
[[ $(dpkg-parsechangelog -l "$changelog" -S Maintainer) == "$maintainer" ]] || fail "changelog signed by another"
entries=$(grep -c '^## ' "$source/CHANGELOG.md")
[[ $(dpkg-parsechangelog -l "$changelog" --format rfc822 --all | grep -c '^Version: ') == "$entries" ]] \
    || fail "the changelog has not the $entries entries of CHANGELOG.md"

copyright="$root/usr/share/doc/primeprint/copyright"
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] \
    || fail "copyright is not in the machine-readable format"
grep -qx "Copyright: 2026 the primeprint authors" "$copyright" || fail "copyright names no authors"
[[ $(grep -c '^License: Expat$' "$copyright") == 2 ]] || fail "copyright has no Expat licence paragraph"
# The licence paragraph (the last), unfolded, is LICENSE's text after its
# copyright line.
unfolded=$(awk '/^License: Expat$/ { text = ""; next } /^ / { text = text substr($0, 2) "\n" } END { printf "%s", text }' \
    "$copyright" | sed 's/^\.$//')
licence=$(sed '1,/^Copyright/d' "$source/LICENSE" | sed '/./,$!d')
[[ $unfolded == "$licence" ]] || fail "the licence text differs from LICENSE"

program="$root/usr/bin/primeprint"
[[ $(stat -c %a "$program") == 755 ]] || fail "program mode $(stat -c %a "$program")"
sections=$(readelf -S -W "$program")
for section in .debug_info .symtab .comment; do
    if grep -qF " $section " <<<"$sections"; then fail "the packaged program keeps $section"; fi
done
# The loader maps the C library alone: terminfo is the program's own reading.
needed=$(readelf -d -W "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[[ $needed == libc.so.6 ]] || fail "the program needs $(tr '\n' ' ' <<<"$needed")"
check_hardened "$program" -fcf-protection -mbranch-protection=standard || fail "the packaged program is not hardened"
answer=$("$program" --version </dev/null)
[[ $answer == "primeprint $version" ]] || fail "extracted program answers --version with '$answer'"
echo "package test: $(basename "$deb"), 5 files, lintian clean, $answer"
