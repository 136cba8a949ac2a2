#!/bin/sh
# Runs a program in a tmux pane as a user would from the shell, and leaves
# in DIR what the test reads: the terminal's settings before and after
# (stty -g), the program's pid, its standard error and its exit status
# (128 + n when signal n ended it). STDIN_FROM, when set, is a file to
# read standard input from instead of the terminal.
#
#   tty_pane.sh DIR PROGRAM [ARGUMENTS...]
dir=$1
shift
# Ctrl+C in the pane reaches this shell too; it must live on to record
# the settings after the program.
trap ':' INT TERM HUP
ulimit -c 0
stty -g >"$dir/before"
if [ -n "${STDIN_FROM:-}" ]; then
    sh -c 'echo $$ >"$0"; exec "$@"' "$dir/pid" "$@" 2>"$dir/stderr" <"$STDIN_FROM"
else
    sh -c 'echo $$ >"$0"; exec "$@"' "$dir/pid" "$@" 2>"$dir/stderr"
fi
echo $? >"$dir/status.part"
stty -g >"$dir/after"
mv "$dir/status.part" "$dir/status"
# Keep the pane for a last look at it; the test ends the tmux server.
exec sleep 120
