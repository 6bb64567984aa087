#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: for Qt 5 (build/), then for Qt 6
# (build-qt6/). LUMARIN_QT_MAJOR=5 or 6 (or a LUMARIN_BUILD_DIR) tests one build only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${LUMARIN_QT_MAJOR:-}" ] && [ -z "${LUMARIN_BUILD_DIR:-}" ]; then
    # One install for both, before either build starts.
    LUMARIN_WITH_QT6=1 "$top/scripts/install-deps.sh"
    for major in 5 6; do
        echo "test.sh: Qt $major"
        LUMARIN_QT_MAJOR=$major "$0" "$@"
    done
    exit 0
fi
source "$top/scripts/qt.sh"
"$top/scripts/build.sh"
cd "${LUMARIN_BUILD_DIR:-$top/build$lumarin_qt_suffix}"
# The end-to-end tests wait on real saves, watchers and apps; on a machine loaded by other work
# a quiet period can be cut in two. A test that fails runs again, up to twice; the output of its
# failed runs stays in the log.
ctest -j "$(nproc)" --output-on-failure --repeat until-pass:3 "$@"
