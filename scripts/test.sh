#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
cd "${LUMARIN_BUILD_DIR:-$top/build}"
ctest -j "$(nproc)" --output-on-failure "$@"
