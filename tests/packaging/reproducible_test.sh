#!/usr/bin/env bash
# Two builds of one tree, from copies in two folders of different lengths and
# in build folders of different names, with one SOURCE_DATE_EPOCH: for each
# build type that is shipped, the same program byte for byte, whose credit
# line carries SOURCE_DATE_EPOCH's day and which holds no path of either build.
#   reproducible_test.sh SOURCE_DIR
set -euo pipefail
source=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/fresh_copy.sh"
work=$(mktemp -d /tmp/primeprint-reproducible-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "reproducible test: $*" >&2; exit 1; }

# 5 March 2026, 13:00 UTC: a day of one digit, which __DATE__'s form pads.
export SOURCE_DATE_EPOCH=1772715600
first="$work/a/primeprint"
second="$work/a-longer-folder/second-copy"
fresh_copy "$source" "$first"
fresh_copy "$source" "$second"

build() {
    local copy=$1 dir=$2 type=$3
    packager_cmake -S "$copy" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >"$work/configure.log" 2>&1 \
        || { cat "$work/configure.log" >&2; fail "configure of $copy failed"; }
    cmake --build "$dir" -j 2 --target primeprint >"$work/build.log" 2>&1 \
        || { cat "$work/build.log" >&2; fail "build in $dir failed"; }
}

for type in Release RelWithDebInfo; do
    build "$first" "$first/build-$type" "$type"
    build "$second" "$work/elsewhere-$type" "$type"
    one="$first/build-$type/primeprint"
    other="$work/elsewhere-$type/primeprint"
    cmp -s "$one" "$other" || fail "$type: the two programs differ: $(cmp "$one" "$other" || true)"
    grep -qa "by the primeprint team, built Mar  5 2026" "$one" \
        || fail "$type: the credit line is not dated with SOURCE_DATE_EPOCH's day"
    if grep -qaF "$work" "$one"; then fail "$type: the program holds a build path"; fi
done
echo "reproducible test: Release and RelWithDebInfo, the same program from two folders"
