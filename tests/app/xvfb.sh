#!/bin/sh
# A virtual X server for the tests that need a real display.
#   xvfb.sh start <dir>   starts Xvfb on a free display; writes the display
#                         number to <dir>/xvfb.display and its pid to
#                         <dir>/xvfb.pid
#   xvfb.sh stop <dir>    stops the Xvfb started there, by its pid
#   xvfb.sh run <dir> <program> [args...]
#                         runs the program on that display (xcb platform)
set -eu
command=$1
dir=$2
shift 2
case $command in
start)
    mkdir -p "$dir"
    rm -f "$dir/xvfb.display" "$dir/xvfb.pid"
    # A display picked at random from a wide range, not the lowest free one:
    # a number another Xvfb has just given up may still lose its socket file
    # to that server as it exits. A number in use makes Xvfb exit: another
    # is tried. -noreset: without it the server resets whenever its last
    # client leaves, and a client connecting during a reset is refused.
    attempts=0
    while [ ! -s "$dir/xvfb.display" ] && [ $attempts -lt 20 ]; do
        attempts=$((attempts + 1))
        number=$((100 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 29900))
        Xvfb ":$number" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/xvfb.display" \
            >"$dir/xvfb.log" 2>&1 &
        pid=$!
        echo $pid >"$dir/xvfb.pid"
        tries=0
        while [ ! -s "$dir/xvfb.display" ] && [ $tries -lt 100 ] && kill -0 $pid 2>/dev/null; do
            sleep 0.1
            tries=$((tries + 1))
        done
        if [ ! -s "$dir/xvfb.display" ]; then
            kill $pid 2>/dev/null || true
        fi
    done
    if [ ! -s "$dir/xvfb.display" ]; then
        echo "Xvfb did not start; see $dir/xvfb.log" >&2
        exit 1
    fi
    ;;
stop)
    if [ -s "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    fi
    rm -f "$dir/xvfb.pid" "$dir/xvfb.display"
    ;;
run)
    display=$(head -n 1 "$dir/xvfb.display")
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb exec "$@"
    ;;
*)
    echo "usage: xvfb.sh start|stop|run <dir> ..." >&2
    exit 2
    ;;
esac
