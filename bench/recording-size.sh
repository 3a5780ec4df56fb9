#!/usr/bin/env bash
# Size of a recording per hour at the default settings: the meter runs the default set-up
# against the real-time simulator for a while (60 s unless given), and its CSV rows, which are
# the rows of the window's recording file, are counted and scaled to an hour.
# Usage: bench/recording-size.sh [seconds]   (QVXM_BUILD_DIR: the build folder, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QVXM_BUILD_DIR:-$root/build}
seconds=${1:-60}
work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$build_dir/simulator/qvx_crate_server" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "${port:-}" ] || { cat "$work/server.log" >&2; exit 1; }

# A copy in a folder without a settings file runs with the defaults of a first start.
cp "$build_dir/QVXM_Metr/qvxm_meter" "$work/"
"$work/qvxm_meter" --port "$port" --seconds "$seconds" >"$work/rows.csv" 2>"$work/meter.log"
frames=$(($(wc -l <"$work/rows.csv") - 1))
# The file has CRLF where the meter prints LF.
row_bytes=$(($(tail -n +2 "$work/rows.csv" | wc -c) + frames))
awk -v f="$frames" -v b="$row_bytes" -v s="$seconds" 'BEGIN {
    printf "%d frames in %d s: %.3f s per frame, %.1f bytes per row\n", f, s, s / f, b / f
    printf "recording at the defaults: %.0f frames and %.2f MB (%.2f MiB) per hour\n",
        f * 3600 / s, b * 3600 / s / 1e6, b * 3600 / s / 1048576
}'
sed -n 's/^qvxm_meter: модуль/set-up: модуль/p' "$work/meter.log"
