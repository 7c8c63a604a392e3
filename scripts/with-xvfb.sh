#!/usr/bin/env bash
# Runs a command on a private X server and stops the server afterwards.
#   scripts/with-xvfb.sh [-s "SERVER ARGS"] COMMAND [ARGS...]
# Xvfb picks a free display number itself and writes it to a pipe once it
# accepts clients (-displayfd), so servers started at the same instant never
# race for a number, and the command starts only when its server is ready.
# The exit status is the command's; 1 when no server could be started.
set -u

server_args="-screen 0 1280x1024x24 -nolisten tcp"
if [[ "${1:-}" == "-s" ]]; then
    server_args=$2
    shift 2
fi
if (($# == 0)); then
    echo "usage: with-xvfb.sh [-s \"SERVER ARGS\"] COMMAND [ARGS...]" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/nk-xvfb-XXXXXX") || exit 1
server=
cleanup() {
    if [[ -n "$server" ]]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$work/display"
# shellcheck disable=SC2086 # the server arguments are words on purpose
Xvfb -displayfd 3 $server_args 3>"$work/display" 2>"$work/server.log" &
server=$!
display=
# 30 s for the server to start, times the test's time-out scale.
scale=${NK_TEST_TIMEOUT_SCALE:-1}
[[ "$scale" =~ ^[1-9][0-9]*$ ]] || scale=1
if read -r -t $((30 * scale)) display <"$work/display" && [[ "$display" =~ ^[0-9]+$ ]]; then
    DISPLAY=":$display" "$@"
    exit $?
fi
echo "with-xvfb: Xvfb did not start:" >&2
cat "$work/server.log" >&2
exit 1
