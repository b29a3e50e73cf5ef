#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR: exactly the program, its man page,
# the README and the licence (unless PRIMEPRINT_INSTALL_LICENSE is off, as a
# distribution's build sets it), each where GNUInstallDirs puts it and each the
# file of the source tree (or the program that was built).
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
stage=$(mktemp -d /tmp/primeprint-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=/opt/primeprint-test
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null

root="$stage$prefix"
documents=(README.md)
if grep -q '^PRIMEPRINT_INSTALL_LICENSE:BOOL=ON$' "$build/CMakeCache.txt"; then
    documents+=(LICENSE)
fi
expected=$(printf '%s\n' bin/primeprint "${documents[@]/#/share/doc/primeprint/}" share/man/man1/primeprint.1 \
    | LC_ALL=C sort)
# Every file under DESTDIR, named from the prefix: one outside it keeps its full path.
found=$(cd "$stage" && find . \( -type f -o -type l \) | sed "s|^\./${prefix#/}/||" | LC_ALL=C sort)
[[ $found == "$expected" ]] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$found"))"

[[ -x $root/bin/primeprint ]] || fail "bin/primeprint is not executable"
cmp -s "$root/bin/primeprint" "$build/primeprint" || fail "bin/primeprint is not the program built"
cmp -s "$root/share/man/man1/primeprint.1" "$source/primeprint.1" || fail "the man page differs"
for document in "${documents[@]}"; do
    cmp -s "$root/share/doc/primeprint/$document" "$source/$document" || fail "$document differs"
done
for file in share/man/man1/primeprint.1 "${documents[@]/#/share/doc/primeprint/}"; do
    [[ $(stat -c %a "$root/$file") == 644 ]] || fail "$file has mode $(stat -c %a "$root/$file")"
done

version=$("$root/bin/primeprint" --version </dev/null)
[[ $version == "primeprint "* ]] || fail "the installed program answers --version with '$version'"
echo "install test: $(wc -l <<<"$expected") files under $prefix, as built"
