#!/usr/bin/env bash
# Builds the benchmarks in a Release build folder (build-release/, the CMake preset "release"),
# runs every one of them and prints one table: each figure beside its baseline measured in the
# same run, as a ratio. With LUMARIN_QT_MAJOR=6 the same for the Qt 6 build (build-release-qt6/,
# the preset "release-qt6").
# Options are passed to bench_lumarinfirstframe (for example --runs 3 --sizes 10,100).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/qt.sh"
"$top/scripts/install-deps.sh"
build=${LUMARIN_BENCH_BUILD_DIR:-$top/build-release$lumarin_qt_suffix}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset "release$lumarin_qt_suffix" -S "$top" -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" >/dev/null

# Headless, and away from the user's own settings and caches.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

start=$(date +%s)
rows="$scratch/rows"
# A benchmark with a failed run still prints its other figures: show the table, then fail.
status=0
"$build/bin/bench_lumarinremoteloading" >>"$rows" || status=$?
"$build/bin/bench_lumarinfirstframe" "$@" >>"$rows" || status=$?
"$build/bin/bench_lumarinclientmemory" >>"$rows" || status=$?
"$build/bin/bench_lumarinconsole" >>"$rows" || status=$?
"$build/bin/bench_lumarinkeepstate" >>"$rows" || status=$?
"$build/bin/bench_lumarinappscene" >>"$rows" || status=$?
"$build/bin/bench_lumarindrive" >>"$rows" || status=$?
seconds=$(( $(date +%s) - start ))

{
    printf 'figure\tvalue\tbaseline\tbaseline value\tratio\ttarget\tverdict\twhere the time goes\n'
    cat "$rows"
} | column -t -s $'\t'
echo
echo "$(grep -c . "$rows") figures in ${seconds} s on $(nproc) cores; values are medians of repeated runs."
if [ "$status" -ne 0 ]; then
    echo "A benchmark failed (status $status); its messages are above the table." >&2
fi
exit "$status"
