#!/usr/bin/env bash
# Installs what is missing, configures (once, with the CMake preset "dev") and builds into build/:
# every target, or only the targets named as arguments. With LUMARIN_QT_MAJOR=6 the same for
# Qt 6 (preset "dev-qt6", build-qt6/). LUMARIN_BUILD_DIR builds elsewhere; LUMARIN_CMAKE_ARGS
# adds configure arguments.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/qt.sh"
"$top/scripts/install-deps.sh"
build=${LUMARIN_BUILD_DIR:-$top/build$lumarin_qt_suffix}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset "dev$lumarin_qt_suffix" -S "$top" -B "$build" ${LUMARIN_CMAKE_ARGS:-}
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
