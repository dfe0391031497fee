# Shared by scripts/drive-windows and scripts/package (sourced, not run): waiting for a condition,
# and a display of our own for the windows. The sourcing script keeps the started processes in
# the array `pids` (for its clean-up) and has a function `fail`.

# Waits until the command succeeds, for at most $1 seconds.
wait_for() {
    local seconds="$1"; shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# A display of our own (Xvfb picks a free number) with a window manager on it, its logs in the
# folder $1; exports DISPLAY.
start_display() {
    exec 5>"$1/display"
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
    pids+=($!)
    exec 5>&-
    wait_for 20 test -s "$1/display" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$1/display")"
    openbox >"$1/openbox.log" 2>&1 &
    pids+=($!)
    wait_for 20 wmctrl -m || fail "the window manager did not start"
}
