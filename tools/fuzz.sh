#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UBSan) into build-fuzz/ and runs
# each one from its committed seed corpus for the given number of seconds (default 60), the two
# side by side. New inputs go to a scratch corpus; a failing input is kept under build-fuzz/.
# Usage: tools/fuzz.sh [seconds]        e.g. tools/fuzz.sh 3600 for an hour each
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${QVXM_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(ini protocol)

"$root/tools/deps.sh" fuzz
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQVXM_WERROR=ON -DQVXM_FUZZ=ON -DBUILD_TESTING=OFF -DQVXM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target "${targets[@]/%/_fuzzer}"

# The ini target writes and flushes a file per input: on a memory file system that costs no disk.
scratch_parent=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_parent=/dev/shm; fi
scratch=$(mktemp -d "$scratch_parent/qvxm-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build_dir/artifacts"

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t" "$scratch/tmp-$t"
    # Allocation stacks are left out for speed; rerunning a failing input alone shows them.
    ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0} TMPDIR="$scratch/tmp-$t" "$build_dir/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=20 \
        -print_final_stats=1 -artifact_prefix="$build_dir/artifacts/$t-" \
        "$scratch/$t" "$root/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log")
        echo "fuzz $t: ${execs:-?} inputs in ${seconds} s, no failure"
    else
        status=1
        echo "fuzz $t: FAILED; rerun the input under $build_dir/artifacts/ with $build_dir/fuzz/${t}_fuzzer" >&2
        tail -n 60 "$scratch/$t.log" >&2
    fi
done
exit $status
