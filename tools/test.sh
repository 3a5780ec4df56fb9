#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests in stages, each in a build directory of
# its own: the Release suite, the Debian package's smoke test, the whole suite under
# AddressSanitizer + UBSan, the thread tests (CTest label "threads") under ThreadSanitizer and
# the fuzzers for 60 s each. QVXM_STAGES picks stages by name, e.g. QVXM_STAGES="release tsan".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stages=${QVXM_STAGES:-release package asan tsan fuzz}
"$root/tools/deps.sh" test

timings=()
run_stage() {
    local name=$1
    shift
    [[ " $stages " == *" $name "* ]] || return 0
    echo "==== stage $name ===="
    local start=$SECONDS
    "$@"
    timings+=("$name $((SECONDS - start)) s")
    echo "==== stage $name done in $((SECONDS - start)) s ===="
}

# A configured build directory with a sanitizer: $1 dir, $2 option, then the targets to build.
sanitizer_build() {
    local dir=$1 option=$2
    shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVXM_WERROR=ON \
        -D"$option"=ON -DBUILD_TESTING=ON -DQVXM_BUILD_BENCH=OFF >/dev/null
    if (($#)); then
        cmake --build "$dir" --parallel "$(nproc)" --target "$@"
    else
        cmake --build "$dir" --parallel "$(nproc)"
    fi
}

stage_release() {
    "$root/tools/build.sh" -DBUILD_TESTING=ON -DQVXM_BUILD_BENCH=ON
    (cd "${QVXM_BUILD_DIR:-$root/build}" && ctest --output-on-failure --parallel "$(nproc)")
}

# The Debian package, unpacked and run against its own simulator on port 11111: after the Release
# suite, whose build it packs.
stage_package() {
    "$root/tools/package-smoke.sh"
}

stage_asan() {
    local dir=$root/build-asan
    sanitizer_build "$dir" QVXM_ASAN
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS=suppressions=$root/tools/lsan-suppressions.txt \
        ctest --output-on-failure --parallel "$(nproc)")
}

stage_tsan() {
    local dir=$root/build-tsan
    # Configured first so that CTest can name the thread tests; each test is its own target.
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVXM_WERROR=ON \
        -DQVXM_TSAN=ON -DBUILD_TESTING=ON -DQVXM_BUILD_BENCH=OFF >/dev/null
    local tests
    mapfile -t tests < <(cd "$dir" && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
    sanitizer_build "$dir" QVXM_TSAN "${tests[@]}"
    # Qt itself is not instrumented: only what our code does is judged.
    (cd "$dir" && TSAN_OPTIONS="ignore_noninstrumented_modules=1 second_deadlock_stack=1" \
        ctest --output-on-failure --parallel "$(nproc)" -L threads)
}

stage_fuzz() {
    "$root/tools/fuzz.sh" 60
}

run_stage release stage_release
run_stage package stage_package
run_stage asan stage_asan
run_stage tsan stage_tsan
run_stage fuzz stage_fuzz

echo "==== stage times: ${timings[*]/%/;} ===="
