#!/usr/bin/env bash
# The README's pictures are made from real runs: tools/pictures --inputs-only
# (what CI can run, with no drawing packages) leaves the screen of a run in the
# middle of its listing, as tmux's cells (80x25, white on blue, a prime on
# every row but the cursor's), the printer file of a whole run, and page 1 of
# that printout through the PDF route (one page, titled, with margins).
#   pictures_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source=$1
program=$2
work=$(mktemp -d /tmp/primeprint-pictures-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "pictures test: $*" >&2; exit 1; }

PRIMEPRINT_PROGRAM=$program "$source/tools/pictures" --inputs-only "$work/inputs" >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "tools/pictures --inputs-only failed"; }
screen="$work/inputs/screen.ansi"
[[ $(wc -l <"$screen") == 25 ]] || fail "the screen has $(wc -l <"$screen") rows, not 25"
plain=$(sed 's/\x1b\[[0-9;]*m//g' "$screen")
while IFS= read -r row; do
    (( ${#row} == 80 )) || fail "a row of ${#row} columns: '$row'"
done <<<"$plain"
[[ $(grep -cE '^[0-9]{5,} *$' <<<"$plain") == 24 ]] || fail "the screen is not in the middle of the listing:"$'\n'"$plain"
grep -q $'\x1b\\[[0-9;]*44[;m]' "$screen" || fail "the screen is not blue"

lpt1="$work/inputs/LPT1"
[[ $(head -n 1 "$lpt1") == $'Enter Starting Integer:1\r' && $(tail -n 1 "$lpt1") == $'Done!\r' ]] \
    || fail "the printer file is not a whole run's record"
page="$work/inputs/page.pdf"
info=$(pdfinfo "$page")
grep -qx 'Pages: *1' <<<"$info" || fail "the printout is not one page: $info"
grep -qx 'Title: *primes' <<<"$info" || fail "the printout has no title: $info"
left=$(pdftotext -bbox "$page" - | sed -n 's/.*<word xMin="\([0-9.]*\)".*/\1/p' | sort -n | head -n 1)
awk -v left="$left" 'BEGIN { exit !(left >= 54) }' || fail "the page's text starts at $left points from the edge"
echo "pictures test: the screen mid-listing, the record and its page, from real runs"
