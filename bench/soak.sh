#!/usr/bin/env bash
# Soak of the program against the real-time crate-server simulator on a virtual display: an
# hour of continuous acquisition at the demo settings, then 1000 START/STOP cycles. Every 10 s
# the program's resident memory, open file descriptors and threads are sampled; at the end the
# drift after warm-up is printed. Everything runs on this machine only (127.0.0.1:11111).
#
# Usage: bench/soak.sh [build dir]   (default build/; needs the program and the simulator built)
# Environment: SOAK_SECONDS (3600), SOAK_CYCLES (1000), SOAK_SAMPLE (10 s), SOAK_WARMUP (60 s),
#              SOAK_CSV (where the samples go; default a file in the build dir).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$root/build}" && pwd)
seconds=${SOAK_SECONDS:-3600}
cycles=${SOAK_CYCLES:-1000}
sample=${SOAK_SAMPLE:-10}
warmup=${SOAK_WARMUP:-60}
csv=${SOAK_CSV:-$build_dir/soak.csv}

server="$build_dir/simulator/qvx_crate_server"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "soak: $tool is missing (bash tools/deps.sh run)" >&2; exit 2; }
done
[ -x "$server" ] && [ -x "$build_dir/QVXM_Metr/QVXM_Metr" ] || { echo "soak: build the program first" >&2; exit 2; }

work=$(mktemp -d)
# A copy of the program with the demo settings beside it, so the soak leaves the build alone.
cp "$build_dir/QVXM_Metr/QVXM_Metr" "$work/"
cp "$root/tools/demo/Qvxm_Metr.ini" "$work/"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    sleep 0.5
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ss -ltn 2>/dev/null | grep -q '127.0.0.1:11111 '; then
    echo "soak: port 11111 is taken; stop the other crate server first" >&2
    exit 2
fi
"$server" >"$work/server.log" 2>&1 &
pids+=($!)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

"$work/QVXM_Metr" >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
for _ in $(seq 150); do
    xdotool search --name '^QVXM_metr - [0-9]' >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 1.5
window=$(xdotool search --onlyvisible --name '^QVXM_metr - ' | head -n1)
click_start() { xdotool mousemove --window "$window" 796 40 click 1; }

status_field() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$program/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$program/stat"; }
t0=$(date +%s)
echo "seconds,phase,rss_kib,fds,threads" >"$csv"
take_sample() {
    kill -0 "$program" 2>/dev/null || { echo "soak: the program has ended" >&2; exit 1; }
    echo "$(($(date +%s) - t0)),$1,$(status_field VmRSS),$(ls "/proc/$program/fd" | wc -l),$(status_field Threads)" >>"$csv"
}

click_start
ticks0=$(cpu_ticks)
end=$(($(date +%s) + seconds))
while [ "$(date +%s)" -lt "$end" ]; do
    take_sample run
    sleep "$sample"
done
ticks1=$(cpu_ticks)
take_sample run

next=$(($(date +%s) + sample))
for i in $(seq "$cycles"); do
    click_start   # STOP
    sleep 0.3
    click_start   # START
    sleep 0.6
    if [ "$(date +%s)" -ge "$next" ]; then
        take_sample cycles
        next=$(($(date +%s) + sample))
    fi
done
sleep 2
take_sample end

hz=$(getconf CLK_TCK)
# Each phase is judged after its own warm-up: the first START/STOP cycles give the allocator
# its arenas for the new worker threads once, and that is not drift.
awk -F, -v warmup="$warmup" -v run="$seconds" -v ticks=$((ticks1 - ticks0)) -v hz="$hz" '
NR == 1 { next }
{
    # The last sample is taken in a run, 2 s after the last START; the cycles are sampled at
    # every point of a cycle. It is shown on its own rather than counted as drift.
    if ($2 == "end") { last = sprintf("after the last START: resident memory %d KiB, descriptors %d, threads %d", $3, $4, $5); next }
    phase = $2
    if (!(phase in start)) start[phase] = $1
    if ($1 - start[phase] < warmup) next
    if (!(phase in rss0)) { rss0[phase] = $3; fd0[phase] = $4; th0[phase] = $5; order[++phases] = phase }
    if ($3 > rssmax[phase]) rssmax[phase] = $3
    if ($4 > fdmax[phase]) fdmax[phase] = $4
    if ($5 > thmax[phase]) thmax[phase] = $5
    rss[phase] = $3; fd[phase] = $4; th[phase] = $5; n[phase]++
}
END {
    for (k = 1; k <= phases; k++) {
        p = order[k]
        printf "%s (%d samples after warm-up): resident memory %d -> %d KiB (drift %+d KiB, largest %d), descriptors %d -> %d (largest %d), threads %d -> %d (largest %d)\n", \
            (p == "run" ? "continuous run" : "START/STOP cycles"), n[p], rss0[p], rss[p], rss[p] - rss0[p], rssmax[p], fd0[p], fd[p], fdmax[p], th0[p], th[p], thmax[p]
    }
    if (last != "") print last
    printf "CPU during the continuous run: %.2f %% of one core\n", 100.0 * ticks / hz / run
}' "$csv"
echo "samples: $csv"
