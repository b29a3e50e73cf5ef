#!/usr/bin/env bash
# Whole-run benchmark: primeprint on a pseudo-terminal with every key typed ahead,
# printer to a file, against two floors (the same primes, one write() per line to
# a file, no terminal): one finds them with primeprint's own prime test, the other
# with a plain segmented sieve of its own. For two ranges: the medians, the
# ratios primeprint / floor, and the peak memory of a long and of a short run.
#
#   bench/whole_run.sh            (RUNS=11 by default; BUILD_DIR=build-bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-11}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRIMEPRINT_BENCH=ON -DPRIMEPRINT_TESTS=OFF >/dev/null
cmake --build "$build" --target primeprint pty_drive_tool floor_tool >/dev/null

primeprint=$build/primeprint
drive=$build/bench/pty_drive_tool
floor=$build/bench/floor_tool
work=$(mktemp -d "$build/whole-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The value of NAME in a tool's line "NAME=value ...".
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }

# The printer file less its three header lines is each floor's output, byte for byte.
check_same_listing() {
    local floor_output
    for floor_output in "$work/floor" "$work/sieve_floor"; do
        if ! cmp -s <(tail -n +4 "$work/printer") "$floor_output"; then
            echo "whole_run.sh: the printer file of $1..$2 differs from $(basename "$floor_output")" >&2
            exit 1
        fi
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# run_range FIRST LAST: RUNS timed runs of each program, in turn, after one
# untimed run of each; sets pp_median, floor_median, pp_rss, floor_rss.
run_range() {
    local first=$1 last=$2 pp_times=() floor_times=() pp_user=() floor_user=() pp_rss_all=() floor_rss_all=() line
    local sieve_times=() sieve_user=()
    "$drive" "$primeprint" "$first" "$last" "$work/printer" >/dev/null
    "$floor" "$first" "$last" "$work/floor" >/dev/null
    "$floor" --sieve "$first" "$last" "$work/sieve_floor" >/dev/null
    check_same_listing "$first" "$last"
    for ((i = 0; i < runs; ++i)); do
        line=$("$drive" "$primeprint" "$first" "$last" "$work/printer")
        pp_times+=("$(field wall_s "$line")")
        pp_user+=("$(field user_s "$line")")
        pp_rss_all+=("$(field maxrss_kb "$line")")
        line=$("$floor" "$first" "$last" "$work/floor")
        floor_times+=("$(field wall_s "$line")")
        floor_user+=("$(field user_s "$line")")
        floor_rss_all+=("$(field maxrss_kb "$line")")
        line=$("$floor" --sieve "$first" "$last" "$work/sieve_floor")
        sieve_times+=("$(field wall_s "$line")")
        sieve_user+=("$(field user_s "$line")")
    done
    check_same_listing "$first" "$last"
    pp_median=$(printf '%s\n' "${pp_times[@]}" | median)
    floor_median=$(printf '%s\n' "${floor_times[@]}" | median)
    sieve_median=$(printf '%s\n' "${sieve_times[@]}" | median)
    pp_rss=$(printf '%s\n' "${pp_rss_all[@]}" | maximum)
    floor_rss=$(printf '%s\n' "${floor_rss_all[@]}" | maximum)
    printf '%-26s primeprint %8.4f s   floor %8.4f s   sieve floor %8.4f s   ratios %s / %s\n' \
        "[$first, $last]" "$pp_median" "$floor_median" "$sieve_median" \
        "$(ratio "$pp_median" "$floor_median")" "$(ratio "$pp_median" "$sieve_median")"
    printf '%-26s   user time: primeprint %.3f s, floor %.3f s, sieve floor %.3f s\n' "" \
        "$(printf '%s\n' "${pp_user[@]}" | median)" "$(printf '%s\n' "${floor_user[@]}" | median)" \
        "$(printf '%s\n' "${sieve_user[@]}" | median)"
    printf '%-26s   runs: primeprint %s | floor %s | sieve floor %s\n' "" "${pp_times[*]}" "${floor_times[*]}" \
        "${sieve_times[*]}"
}

echo "whole runs, median of $runs, 80x25 pseudo-terminal, printer and floor output in $work;"
echo "ratios: primeprint / floor with its prime test, primeprint / sieve floor"
run_range 2147000000 2147483647
run_range 1 10000000
long_rss=$pp_rss
long_floor_rss=$floor_rss
run_range 1 100
echo "peak resident set: primeprint [1, 10000000] ${long_rss} kB, [1, 100] ${pp_rss} kB;" \
    "floor ${long_floor_rss} kB and ${floor_rss} kB"
