#!/bin/sh
# Runs the command given under the window manager openbox, in the X server
# that DISPLAY names (xvfb-run makes one), once openbox has taken the screen;
# ends openbox afterwards and exits with the command's exit code. The
# command finds the window manager's name in KRV_WINDOW_MANAGER.
ready=$(mktemp -u "${TMPDIR:-/tmp}/openbox-ready.XXXXXX")
openbox --sm-disable --startup "touch $ready" &
wm=$!
# Waited for as long as a loaded machine may take to start it: minutes at
# most, the patience of every wait of the tests.
tries=0
while [ ! -e "$ready" ]; do
    if [ "$tries" -ge 1800 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "openbox did not start" >&2
        kill "$wm" 2>/dev/null
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
rm -f "$ready"
# The tests learn that a window manager gives the focus back after a box.
KRV_WINDOW_MANAGER=openbox "$@"
code=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$code"
