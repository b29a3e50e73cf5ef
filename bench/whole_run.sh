#!/usr/bin/env bash
# Whole-run benchmark: primeprint on a pseudo-terminal with every key typed ahead,
# printer to a file, against two floors (the same primes, one write() per line to
# a file, no terminal): one finds them with primeprint's own prime test, the other
# with a plain segmented sieve of its own; and beside them the contract floor
# (bench/contract_floor_tool.cpp), driven on the pseudo-terminal as primeprint
# is, which does all the work the job obliges and nothing more. For each range: the median of the
# per-round pair ratios primeprint / floor (each round runs every program once,
# the order alternating from round to round, so that the machine's load falls
# on both sides of a ratio) with their interquartile range, and the peak memory
# of a long and of a short run. The ranges: A, B, and [1, 10], which is almost
# all start-up.
#
#   bench/whole_run.sh            (RUNS=21 by default; BUILD_DIR=build/bench;
#                                  PRIMEPRINT=another build's program)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
runs=${RUNS:-21}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPRIMEPRINT_BENCH=ON -DPRIMEPRINT_TESTS=OFF >/dev/null
cmake --build "$build" --target primeprint pty_drive_tool floor_tool contract_floor_tool >/dev/null

primeprint=${PRIMEPRINT:-$build/primeprint}
drive=$build/bench/pty_drive_tool
floor=$build/bench/floor_tool
contract=$build/bench/contract_floor_tool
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
    if ! cmp -s "$work/printer" "$work/contract_printer"; then
        echo "whole_run.sh: the printer file of $1..$2 differs from the contract floor's" >&2
        exit 1
    fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# The quartiles of a column of numbers: "Q1 median Q3".
quartiles() {
    sort -g | awk '{ v[NR] = $1 }
        function q(p,  i, f) { i = 1 + (NR - 1) * p; f = int(i); return v[f] + (i - f) * (v[f + 1] - v[f]) }
        END { printf "%.3f %.3f %.3f", q(0.25), q(0.5), q(0.75) }'
}
# Pair ratios a[i] / b[i] of two space-separated lists, one per line.
pair_ratios() { paste <(tr ' ' '\n' <<<"$1") <(tr ' ' '\n' <<<"$2") | awk 'NF == 2 { printf "%.6f\n", $1 / $2 }'; }
summary() {
    local q
    read -r -a q < <(pair_ratios "$1" "$2" | quartiles)
    printf '%s (IQR %s-%s)' "${q[1]}" "${q[0]}" "${q[2]}"
}

# run_range FIRST LAST: RUNS timed runs of each program, in turn, after one
# untimed run of each; sets pp_median, floor_median, pp_rss, floor_rss.
run_range() {
    local first=$1 last=$2 pp_times=() floor_times=() pp_user=() floor_user=() pp_rss_all=() floor_rss_all=() line
    local sieve_times=() sieve_user=() contract_times=() contract_user=()
    "$drive" "$primeprint" "$first" "$last" "$work/printer" >/dev/null
    "$drive" "$contract" "$first" "$last" "$work/contract_printer" >/dev/null
    "$floor" "$first" "$last" "$work/floor" >/dev/null
    "$floor" --sieve "$first" "$last" "$work/sieve_floor" >/dev/null
    check_same_listing "$first" "$last"
    run_primeprint() {
        line=$("$drive" "$primeprint" "$first" "$last" "$work/printer")
        pp_times+=("$(field wall_s "$line")")
        pp_user+=("$(field user_s "$line")")
        pp_rss_all+=("$(field maxrss_kb "$line")")
    }
    run_floors() {
        line=$("$floor" "$first" "$last" "$work/floor")
        floor_times+=("$(field wall_s "$line")")
        floor_user+=("$(field user_s "$line")")
        floor_rss_all+=("$(field maxrss_kb "$line")")
        line=$("$floor" --sieve "$first" "$last" "$work/sieve_floor")
        sieve_times+=("$(field wall_s "$line")")
        sieve_user+=("$(field user_s "$line")")
        line=$("$drive" "$contract" "$first" "$last" "$work/contract_printer")
        contract_times+=("$(field wall_s "$line")")
        contract_user+=("$(field user_s "$line")")
    }
    for ((i = 0; i < runs; ++i)); do
        if ((i % 2 == 0)); then
            run_primeprint
            run_floors
        else
            run_floors
            run_primeprint
        fi
    done
    check_same_listing "$first" "$last"
    pp_median=$(printf '%s\n' "${pp_times[@]}" | median)
    floor_median=$(printf '%s\n' "${floor_times[@]}" | median)
    sieve_median=$(printf '%s\n' "${sieve_times[@]}" | median)
    contract_median=$(printf '%s\n' "${contract_times[@]}" | median)
    pp_rss=$(printf '%s\n' "${pp_rss_all[@]}" | maximum)
    floor_rss=$(printf '%s\n' "${floor_rss_all[@]}" | maximum)
    printf '%-26s primeprint %8.4f s   floor %8.4f s   sieve floor %8.4f s   contract floor %8.4f s (medians)\n' \
        "[$first, $last]" "$pp_median" "$floor_median" "$sieve_median" "$contract_median"
    printf '%-26s   pair ratios: / floor %s, / sieve floor %s, / contract floor %s\n' "" \
        "$(summary "${pp_times[*]}" "${floor_times[*]}")" "$(summary "${pp_times[*]}" "${sieve_times[*]}")" \
        "$(summary "${pp_times[*]}" "${contract_times[*]}")"
    printf '%-26s   contract floor / sieve floor %s\n' "" "$(summary "${contract_times[*]}" "${sieve_times[*]}")"
    printf '%-26s   user time: primeprint %.3f s, floor %.3f s, sieve floor %.3f s, contract floor %.3f s\n' "" \
        "$(printf '%s\n' "${pp_user[@]}" | median)" "$(printf '%s\n' "${floor_user[@]}" | median)" \
        "$(printf '%s\n' "${sieve_user[@]}" | median)" "$(printf '%s\n' "${contract_user[@]}" | median)"
    printf '%-26s   runs: primeprint %s | floor %s | sieve floor %s\n' "" "${pp_times[*]}" "${floor_times[*]}" \
        "${sieve_times[*]}"
}

echo "whole runs, $runs rounds, 80x25 pseudo-terminal, printer and floor output in $work;"
echo "pair ratios: primeprint / floor with its prime test, primeprint / sieve floor, median and IQR of the rounds"
# [1, 10] is almost all start-up: loading, the terminal's set-up, the dialogue.
ranges=${RANGES:-"2147000000:2147483647 1:10000000 1:10"}
for range in $ranges; do
    run_range "${range%%:*}" "${range##*:}"
done
# The peak memory from a few rounds of a long and of a short run.
runs=3
run_range 1 10000000 >/dev/null
long_rss=$pp_rss
long_floor_rss=$floor_rss
run_range 1 100 >/dev/null
echo "peak resident set: primeprint [1, 10000000] ${long_rss} kB, [1, 100] ${pp_rss} kB;" \
    "floor ${long_floor_rss} kB and ${floor_rss} kB"
