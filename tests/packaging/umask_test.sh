#!/usr/bin/env bash
# The cpack package does not depend on the builder's umask: fresh copies of
# the sources, each copied, built and packaged under umask 022, 002 and 077,
# give the same package byte for byte, lintian-clean, with folders and the
# program rwxr-xr-x and every other file rw-r--r--.
#   umask_test.sh SOURCE_DIR
set -euo pipefail
source=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/fresh_copy.sh"
work=$(mktemp -d /tmp/primeprint-umask-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "umask test: $*" >&2; exit 1; }
export SOURCE_DATE_EPOCH=1772715600

package_under() {
    local mask=$1
    (
        umask "$mask"
        copy="$work/$mask/primeprint"
        fresh_copy "$source" "$copy"
        packager_cmake -S "$copy" -B "$copy/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DPRIMEPRINT_PACKAGE_MAINTAINER=Umask Test <umask@example.org>" >"$work/$mask.log" 2>&1
        cmake --build "$copy/build" -j 2 >>"$work/$mask.log" 2>&1
        cd "$copy/build" && cpack -G DEB -B "$work/$mask/out" >>"$work/$mask.log" 2>&1
    ) || { cat "$work/$mask.log" >&2; fail "the package under umask $mask failed"; }
    ls "$work/$mask"/out/*.deb
}

reference=$(package_under 022)
for mask in 002 077; do
    other=$(package_under "$mask")
    cmp "$reference" "$other" || fail "under umask $mask the package differs from the one under 022"
done

modes=$(dpkg-deb -c "$reference" | awk '{ print $1 }' | sort -u | tr '\n' ' ')
[[ $modes == "-rw-r--r-- -rwxr-xr-x drwxr-xr-x " ]] || fail "modes in the package: $modes"
[[ $(ar tv "$reference" | cut -c1-9 | sort -u) == rw-r--r-- ]] || fail "ar members: $(ar tv "$reference")"
lintian --pedantic -I -E "$reference" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian finds the above"; fi
echo "umask test: the same package under umask 022, 002 and 077"
