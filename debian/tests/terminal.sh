# Sourced by the tests: runs a program in a tmux pane of 80x25 in a folder of
# its own, types into it and waits, with a bound, for what it shows and for
# its end. tmux's socket is in that folder, and its server ends with the test.
work=${AUTOPKGTEST_TMP:-$(mktemp -d)}
socket="$work/tmux.sock"
bound=60

fail() {
    echo "$0: $*" >&2
    if [ -S "$socket" ]; then
        echo "the screen:" >&2
        tmux -S "$socket" capture-pane -p -t main >&2 || true
    fi
    exit 1
}

end_server() { tmux -S "$socket" kill-server 2>/dev/null || true; }
trap end_server EXIT

# start_in_pane COMMAND [VAR=VALUE...]: the command runs in $work, with the
# variables given in its environment; its status is kept in $work/status.
start_in_pane() {
    program=$1
    shift
    rm -f "$work/status" "$work/LPT1"
    tmux -S "$socket" -f /dev/null new-session -d -s main -x 80 -y 25 -c "$work" -- \
        /usr/bin/env -u LPT1 TERM=tmux-256color LANG=C.UTF-8 "$@" \
        /bin/sh -c '"$0"; echo $? >status' "$program" || fail "tmux could not start"
}

keys() {
    for key in "$@"; do
        case $key in
            Enter) tmux -S "$socket" send-keys -t main Enter ;;
            *) tmux -S "$socket" send-keys -t main -l -- "$key" ;;
        esac
    done
}

# Polls, with the bound, until the command succeeds.
wait_until() {
    waited=0
    until "$@"; do
        waited=$((waited + 1))
        [ "$waited" -le $((bound * 20)) ] || return 1
        sleep 0.05
    done
}

screen_has() { tmux -S "$socket" capture-pane -p -t main | grep -qF -- "$1"; }
wait_for_screen() { wait_until screen_has "$1" || fail "the screen never showed '$1'"; }

wait_for_status() {
    wait_until test -s "$work/status" || fail "the program did not end"
    status=$(cat "$work/status")
    [ "$status" = "$1" ] || fail "exit status $status, not $1"
}
