#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) into build-fuzz/ (the CMake preset "fuzz")
# and runs each one for a bounded time on its committed seeds plus the corpus grown by earlier
# runs.
#
#   scripts/fuzz.sh                    every target for 60 s (LUMARIN_FUZZ_SECONDS overrides)
#   scripts/fuzz.sh 600 packet         one target for ten minutes
#
# Targets run side by side, at most one per core. A crash, a hang (10 s for one input), an
# allocation over the target's limit or a failed check stops that target; its reproducer is
# left in build-fuzz/artifacts/ and the script fails. Summary lines go to
# build-fuzz/fuzz-summary.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${LUMARIN_FUZZ_SECONDS:-60}}
shift || true

LUMARIN_WITH_FUZZ=1 "$top/scripts/install-deps.sh"
build=${LUMARIN_FUZZ_BUILD_DIR:-$top/build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset fuzz -S "$top" -B "$build"
fi
cmake --build "$build" --target fuzzers -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in "$top"/fuzz/*/; do
        [ -d "$dir/corpus" ] && targets+=("$(basename "$dir")")
    done
fi

# Per-target limits: the largest single allocation a sane input may cause.
malloc_limit_mb() {
    case "$1" in
        *) echo 64 ;;
    esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/sanitize/lsan.supp:print_suppressions=0}
mkdir -p "$build/artifacts" "$build/logs"
summary="$build/fuzz-summary.txt"
: >"$summary"

run_target() {
    local name=$1 corpus="$build/corpus/$1" dict=()
    mkdir -p "$corpus"
    [ -f "$top/fuzz/$name/$name.dict" ] && dict=(-dict="$top/fuzz/$name/$name.dict")
    "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb="$(malloc_limit_mb "$name")" -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "${dict[@]}" \
        "$corpus" "$top/fuzz/$name/corpus" >"$build/logs/$name.log" 2>&1
}

declare -A pids
failed=0
jobs_max=$(nproc)
for name in "${targets[@]}"; do
    [ -x "$build/bin/fuzz_$name" ] || { echo "no fuzz target '$name'" >&2; exit 2; }
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
    echo "fuzzing $name for ${seconds}s"
    run_target "$name" &
    pids[$name]=$!
done
for name in "${targets[@]}"; do
    log="$build/logs/$name.log"
    if wait "${pids[$name]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
        corpus=$(find "$build/corpus/$name" -type f | wc -l)
        line="$name: ${runs:-?} inputs in ${seconds}s, coverage ${cov:-?} edges, corpus $corpus, no failure"
    else
        failed=1
        line="$name: FAILED (log: $log)"
        tail -n 60 "$log" >&2
    fi
    echo "$line" | tee -a "$summary"
done
exit $failed
