# shellcheck shell=bash
# Sourced by the packaging tests.
#   check_hardened PROGRAM FLAG...
# hardening-check (devscripts) on PROGRAM: PIE, stack protector, fortified
# calls, RELRO and immediate binding, and control-flow protection wherever it
# can be had. That last depends on the system as much as on the build: the
# marking is written only when the C library's start files carry it too
# (Debian 12's do not, and it is x86's alone). So it is asked for exactly when
# an empty program built with the same FLAGs gets it.
check_hardened() {
    local program=$1
    shift
    local control
    control=$(mktemp /tmp/primeprint-control-XXXXXX)
    local options=()
    if ! echo 'int main() { return 0; }' | c++ -x c++ - -o "$control" "$@" 2>/dev/null \
        || ! readelf -n "$control" | grep -q 'x86 feature: IBT, SHSTK'; then
        options+=(--nocfprotection)
    fi
    rm -f "$control"
    local report
    if ! report=$(hardening-check "${options[@]}" "$program" 2>&1); then
        echo "$report" >&2
        return 1
    fi
}
