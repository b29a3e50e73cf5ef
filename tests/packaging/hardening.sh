# shellcheck shell=bash
# Sourced by the packaging tests.
#   check_hardened PROGRAM FLAG...
# hardening-check (devscripts) on PROGRAM: PIE, stack protector, fortified
# calls, RELRO and immediate binding, and the processor's control-flow
# protection wherever it can be had: x86's IBT and shadow stack
# (-fcf-protection), arm64's BTI and PAC (-mbranch-protection). Those two
# depend on the system as much as on the build: the marking is written only
# when the C library's start files carry it too (Debian 12's and 13's do not),
# and each belongs to one processor, though Debian 13's hardening-check asks
# for arm64's everywhere. So each is asked for exactly when an empty program
# built with the FLAGs that this compiler takes gets its marking.
check_hardened() {
    local program=$1
    shift
    local taken=() flag
    for flag in "$@"; do
        if echo 'int main() { return 0; }' | c++ -x c++ - -o /dev/null "$flag" 2>/dev/null; then
            taken+=("$flag")
        fi
    done
    local control notes=""
    control=$(mktemp /tmp/primeprint-control-XXXXXX)
    if echo 'int main() { return 0; }' | c++ -x c++ - -o "$control" "${taken[@]}" 2>/dev/null; then
        notes=$(readelf -n "$control")
    fi
    rm -f "$control"
    local options=()
    grep -q 'x86 feature: IBT, SHSTK' <<<"$notes" || options+=(--nocfprotection)
    local usage
    usage=$(hardening-check --help 2>&1 || true)
    if grep -q -- --nobranchprotection <<<"$usage"; then
        grep -q 'AArch64 feature: BTI, PAC' <<<"$notes" || options+=(--nobranchprotection)
    fi
    local report
    if ! report=$(hardening-check "${options[@]}" "$program" 2>&1); then
        echo "$report" >&2
        return 1
    fi
}
