#!/bin/sh
# Runs a command in a tmux pane for the end-to-end tests and records what the
# screen cannot show: the terminal's modes before and after, the exit status, the
# program's pid and its standard output and error (the run-time error message
# goes to standard output). Then it keeps the pane alive, so that the screen
# stays as the program left it.
#
#   run_wrapped.sh RECORD_FOLDER COMMAND [ARGUMENT...]
record=$1
shift

# The interrupt, quit and suspend keys reach the whole foreground process group,
# this shell as well. A trap that runs a command keeps the shell alive and, unlike
# an ignored signal, is not handed on to the program.
trap ':' INT QUIT TSTP
# The shell's own notes ("Terminated", "Quit") must not reach the screen or the
# program's standard error.
exec 2> "$record/shell_messages"

stty -g > "$record/stty_before" 2>&1
# exec keeps the pid that the inner shell writes down.
sh -c 'echo $$ > "$0/pid"; exec "$@" > "$0/stdout" 2> "$0/stderr"' "$record" "$@"
status=$?
stty -g > "$record/stty_after" 2>&1
# The terminal reads what the program wrote in its own time. A title set after
# the program's last byte tells the test when the terminal has taken all of it;
# it changes no cell and no mode.
printf '\033]2;%s\033\\' "primeprint-run-ended"
echo "$status" > "$record/status.tmp"
mv "$record/status.tmp" "$record/status"

while :; do
    sleep 3600
done
