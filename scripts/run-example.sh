#!/usr/bin/env bash
# The live preview of the bundled example: sets up and builds what is missing, then runs
#   lumarin run examples/gallery/main.qml
# in the app's window when there is a display, offscreen otherwise, until q or Ctrl+C.
# Extra arguments go to lumarin (for example --json or --verbose). LUMARIN_QT_MAJOR=6 runs it
# with the Qt 6 build (lumarin-qt6 and lumarin-host-qt6 from build-qt6/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/qt.sh"
build=${LUMARIN_BUILD_DIR:-$top/build$lumarin_qt_suffix}

# Only what the preview runs: the client, the host, the service plugin and the preload library.
"$top/scripts/build.sh" lumarin lumarin-host qmldbg_lumarin lumarinpreload

# Without DISPLAY or WAYLAND_DISPLAY, lumarin runs the app offscreen by itself.
echo "run-example: edit $top/examples/gallery/main.qml (or any file beside it) and save; q quits."
exec "$build/bin/lumarin$lumarin_qt_suffix" run "$@" "$top/examples/gallery/main.qml"
