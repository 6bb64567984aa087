#!/usr/bin/env bash
# The live preview of the bundled example: sets up and builds what is missing, then runs
#   lumarin run examples/gallery/main.qml
# in the app's window when there is a display, offscreen otherwise, until q or Ctrl+C.
# Extra arguments go to lumarin (for example --json or --verbose).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMARIN_BUILD_DIR:-$top/build}

# Only what the preview runs: the client, the host, the service plugin and the preload library.
"$top/scripts/build.sh" lumarin lumarin-host qmldbg_lumarin lumarinpreload

# Without DISPLAY or WAYLAND_DISPLAY, lumarin runs the app offscreen by itself.
echo "run-example: edit $top/examples/gallery/main.qml (or any file beside it) and save; q quits."
exec "$build/bin/lumarin" run "$@" "$top/examples/gallery/main.qml"
