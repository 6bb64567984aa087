#!/usr/bin/env bash
# Installs what is missing, configures (once, with the CMake preset "dev") and builds into build/:
# every target, or only the targets named as arguments. LUMARIN_BUILD_DIR builds elsewhere;
# LUMARIN_CMAKE_ARGS adds configure arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${LUMARIN_BUILD_DIR:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset dev -S "$top" -B "$build" ${LUMARIN_CMAKE_ARGS:-}
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
