# Turns the project's CHANGELOG.md into a Debian changelog (deb-changelog(5)):
# each "## VERSION (YYYY-MM-DD)" heading an entry, each "- " bullet and its
# indented lines one "  * " item, wrapped again to fit lintian's 80 columns,
# and the trailer signed by the package's maintainer at midnight UTC of the
# heading's day; where several versions share a day, each is a second later
# than the one before it, since a Debian changelog's dates must rise. Anything else inside an entry is refused, so that the file
# keeps the one form that this reads. A revision (the source package's
# debian/changelog has "-1") follows each version after a hyphen.
#   awk -v package=NAME -v maintainer='Name <address>' [-v revision=N] -f debian_changelog.awk CHANGELOG.md
BEGIN {
    width = 78
    split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", months, " ")
    split("Sun Mon Tue Wed Thu Fri Sat", weekdays, " ")
    # Sakamoto's month offsets for the day of the week.
    split("0 3 2 5 0 3 5 1 4 6 2 4", offsets, " ")
    # How many versions each day has, read ahead of the entries.
    while ((getline line < ARGV[1]) > 0)
        if (match(line, /^## [^ ]+ \([0-9-]+\)$/)) versions_on[substr(line, RSTART + length(line) - 11, 10)]++
    close(ARGV[1])
}

function refuse(why) {
    printf "CHANGELOG.md:%d: %s\n", FNR, why > "/dev/stderr"
    failed = 1
    exit 1
}

function weekday(y, m, d) {
    if (m < 3) y -= 1
    return weekdays[(y + int(y / 4) - int(y / 100) + int(y / 400) + offsets[m] + d) % 7 + 1]
}

function emit_item(   count, words, i, line) {
    if (item == "") return
    count = split(item, words, /[ \t]+/)
    line = "  *"
    for (i = 1; i <= count; i++) {
        if (words[i] == "") continue
        if (line != "  *" && line != "   " && length(line) + 1 + length(words[i]) > width) {
            print line
            line = "   "
        }
        line = line " " words[i]
    }
    print line
    item = ""
}

function close_entry() {
    emit_item()
    if (version == "") return
    if (items == 0) refuse("version " version " lists no change")
    print ""
    # The newest of a day is the latest; the oldest keeps midnight.
    later = versions_on[date] - (++seen_on[date])
    printf " -- %s  %s, %02d %s %04d %02d:%02d:%02d +0000\n", maintainer, weekday(year, month, day), day, months[month], year,
        int(later / 3600), int(later / 60) % 60, later % 60
}

/^## / {
    close_entry()
    if (!match($0, /^## [0-9]+(\.[0-9]+)+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/))
        refuse("a heading is \"## VERSION (YYYY-MM-DD)\", not \"" $0 "\"")
    version = $2
    date = substr($3, 2, 10)
    year = substr($3, 2, 4) + 0
    month = substr($3, 7, 2) + 0
    day = substr($3, 10, 2) + 0
    if (month < 1 || month > 12 || day < 1 || day > 31) refuse("no such date " $3)
    items = 0
    # Entries are apart by one empty line, and none ends the file.
    if (entries++) print ""
    print package " (" version (revision == "" ? "" : "-" revision) ") unstable; urgency=medium"
    print ""
    next
}
version == "" { next }
/^- / { emit_item(); item = substr($0, 3); items++; next }
/^  [^ ]/ && item != "" { item = item " " substr($0, 3); next }
/^[ \t]*$/ { emit_item(); next }
{ refuse("inside an entry a line is a \"- \" bullet or its indented continuation") }

END {
    if (failed) exit 1
    close_entry()
    if (failed) exit 1
    if (NR == 0 || version == "") {
        print "CHANGELOG.md: no \"## VERSION (DATE)\" entry" > "/dev/stderr"
        exit 1
    }
}
