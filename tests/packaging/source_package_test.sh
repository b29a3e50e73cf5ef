#!/usr/bin/env bash
# The release route and the source package, as a maintainer meets them, from a
# fresh copy of the sources committed to a new repository:
# - tools/release refuses another version than the tree's, a tree with changes
#   that are not committed, and a tag of the version on another commit; it
#   tags HEAD and makes the tarball (git archive under primeprint-VERSION/,
#   without debian/) and its .orig.tar.gz link;
# - the tarball with debian/ beside it, and with what the project's commands
#   leave in a checkout (build/, LPT1), builds with dpkg-buildpackage -us -uc
#   (nocheck: the tests are this suite) into a package whose .changes lintian
#   --pedantic finds no error or warning in;
# - built again under umask 002 and 077, the package is the same byte for byte.
#   source_package_test.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1
version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/fresh_copy.sh"
work=$(mktemp -d /tmp/primeprint-source-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "source package test: $*" >&2; exit 1; }

copy="$work/tree"
fresh_copy "$source" "$copy"
# debian/changelog is made anew from CHANGELOG.md at each release (tools/release
# refuses one that is not): the copy gets it made, so that a change that adds
# to CHANGELOG.md does not fail this test of the route.
"$copy/tools/debian-changelog"
export GIT_AUTHOR_NAME="Release Test" GIT_AUTHOR_EMAIL=release@example.org
export GIT_COMMITTER_NAME="Release Test" GIT_COMMITTER_EMAIL=release@example.org
git -C "$copy" init -q
git -C "$copy" add -A
git -C "$copy" commit -q -m "the tree under test"
mkdir "$work/out"
release() { "$copy/tools/release" "$@" >"$work/release.log" 2>&1; }

release 0.0.1 "$work/out" && fail "tools/release made version 0.0.1 of a $version tree"
grep -q "project() says version '$version', not 0.0.1" "$work/release.log" || fail "$(cat "$work/release.log")"
echo change >>"$copy/README.md"
release "$version" "$work/out" && fail "tools/release made a release of a tree with changes"
grep -q "not committed" "$work/release.log" || fail "$(cat "$work/release.log")"
git -C "$copy" checkout -q README.md
git -C "$copy" tag "v$version" HEAD
git -C "$copy" commit -q --allow-empty -m "after the tag"
release "$version" "$work/out" && fail "tools/release took a tag on another commit"
grep -q "not HEAD" "$work/release.log" || fail "$(cat "$work/release.log")"
git -C "$copy" tag -d "v$version" >/dev/null

release "$version" "$work/out" || fail "tools/release failed: $(cat "$work/release.log")"
[[ $(git -C "$copy" rev-parse "v$version^{commit}") == $(git -C "$copy" rev-parse HEAD) ]] \
    || fail "the tag v$version is not on HEAD"
[[ $(git -C "$copy" cat-file -t "v$version") == tag ]] || fail "the tag is not annotated"
tarball="$work/out/primeprint-$version.tar.gz"
[[ $(readlink "$work/out/primeprint_$version.orig.tar.gz") == "primeprint-$version.tar.gz" ]] \
    || fail "no .orig.tar.gz link to the tarball"
listed=$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort)
tracked=$(git -C "$copy" ls-files | grep -v '^debian/' | sed "s|^|primeprint-$version/|" | LC_ALL=C sort)
[[ $listed == "$tracked" ]] || fail "the tarball is not the tag's files less debian/:"$'\n'"$(diff <(echo "$tracked") <(echo "$listed"))"
first=$(sha256sum <"$tarball")
release "$version" "$work/out" || fail "tools/release failed on its own tag: $(cat "$work/release.log")"
[[ $(sha256sum <"$tarball") == "$first" ]] || fail "the tarball of one tag changed"

tree="$work/out/primeprint-$version"
tar -C "$work/out" -xzf "$tarball"
cp -r "$copy/debian" "$tree/"
# What tools/run, tools/test and a run leave in a checkout is no change to the source.
mkdir -p "$tree/build/sanitize" "$tree/Testing"
echo leftover >"$tree/build/sanitize/CMakeCache.txt"
echo leftover >"$tree/LPT1"
build_under() {
    local mask=$1
    (umask "$mask" && cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -us -uc) \
        >"$work/build-$mask.log" 2>&1 || { tail -40 "$work/build-$mask.log" >&2; fail "dpkg-buildpackage failed under umask $mask"; }
}
build_under 022
arch=$(dpkg --print-architecture)
deb="$work/out/primeprint_$version-1_$arch.deb"
[[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$work/out")"
lintian --pedantic -I -E "$work/out/primeprint_$version-1_$arch.changes" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian finds the above"; fi
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort | tr '\n' ' ')
doc=./usr/share/doc/primeprint
[[ $files == "./usr/bin/primeprint $doc/README.md.gz $doc/changelog.Debian.gz $doc/changelog.gz $doc/copyright ./usr/share/man/man1/primeprint.1.gz " ]] \
    || fail "the package holds: $files"
cp "$deb" "$work/reference.deb"
for mask in 002 077; do
    build_under "$mask"
    cmp "$work/reference.deb" "$deb" || fail "under umask $mask the package differs from the one under 022"
done
echo "source package test: primeprint $version tagged, its tarball built into the same lintian-clean package under umask 022, 002 and 077"
