#!/usr/bin/env bash
# Prints the accessibility tree of the program's window as a screen reader gets it (AT-SPI):
# the simulator and the program run on a virtual display with an accessibility bus of their
# own, in a private network namespace (port 11111 stays free), and once the start-up discovery
# is over tools/a11y-tree.py walks the tree. Needs root for the namespace. Build first
# (tools/build.sh). Usage: tools/a11y-tree.sh [OUTPUT] (default: stdout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QVXM_BUILD_DIR:-$root/build}
output=${1:-/dev/stdout}

if [ -z "${QVXM_A11Y_INSIDE:-}" ]; then
    "$root/tools/deps.sh" a11y
    QVXM_A11Y_INSIDE=1 exec unshare -n "$0" "$@"
fi
ip link set lo up

server="$build_dir/simulator/qvx_crate_server"
program="$build_dir/QVXM_Metr/QVXM_Metr"
for f in "$server" "$program"; do
    [ -x "$f" ] || { echo "missing $f: build first (tools/build.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$server" --fast >"$work/server.log" 2>&1 &
pids+=($!)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# A home of its own for the buses' files (the program keeps its settings beside itself).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Inside a session bus of its own: the accessibility bus, the program with its bridge always
# on, then the walk.
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    bus=$!
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$1" >"$2/program.log" 2>&1 &
    program=$!
    status=0
    # The caption carries the version once the discovery has found the module; the stored
    # settings reach the controls a moment later.
    /usr/bin/python3 "$3" "$program" 60 "QVXM_metr - [0-9]" >/dev/null && sleep 1 &&
        /usr/bin/python3 "$3" "$program" 10 >"$4" || status=$?
    kill "$program" "$bus" 2>/dev/null || true
    wait 2>/dev/null || true
    exit $status
' bash "$program" "$work" "$root/tools/a11y-tree.py" "$output" 2>"$work/bus.log" || {
    cat "$work/bus.log" >&2
    exit 1
}
