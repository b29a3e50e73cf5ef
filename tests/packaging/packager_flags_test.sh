#!/usr/bin/env bash
# A Debian packager's build: the flags of dpkg-buildflags (hardening=+all) in
# CPPFLAGS, CXXFLAGS and LDFLAGS, and the build type None as debhelper gives
# it. The project's own hardening steps aside, and the program is hardened all
# the same, which it is only if every one of the four reached the build
# (fortified calls come from CPPFLAGS, immediate binding from LDFLAGS).
#   packager_flags_test.sh SOURCE_DIR
set -euo pipefail
source=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/fresh_copy.sh"
source "$here/hardening.sh"
work=$(mktemp -d /tmp/primeprint-packager-flags-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "packager flags test: $*" >&2; exit 1; }

copy="$work/primeprint"
fresh_copy "$source" "$copy"
flags=$(cd "$copy" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)
(
    cd "$copy"
    eval "$flags"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=None \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1
) || { cat "$work/configure.log" >&2; fail "configure failed"; }
grep -q '^PRIMEPRINT_HARDENING:BOOL=OFF$' "$copy/build/CMakeCache.txt" \
    || fail "the project's hardening did not step aside for the packager's flags"
cmake --build "$copy/build" -j 2 --target primeprint >"$work/build.log" 2>&1 \
    || { cat "$work/build.log" >&2; fail "the build failed"; }
# The control program is built with the packager's flags as they are.
control_flags=$(eval "$flags"; echo "$CPPFLAGS $CXXFLAGS $LDFLAGS")
# shellcheck disable=SC2086
check_hardened "$copy/build/primeprint" $control_flags || fail "the program is not hardened"
echo "packager flags test: dpkg-buildflags' flags alone give a hardened program"
