#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg into this machine's real folders as seen
# from a private mount namespace (overlays on /usr and dpkg's database, thrown away at the
# end, so the machine itself is left as it was), and runs the README's example from it.
# Needs root (for unshare and mount) and overlayfs. LUMARIN_QT_MAJOR=6 checks the Qt 6 build's
# package, lumarin-qt6.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/qt.sh"
name=lumarin$lumarin_qt_suffix
build=${LUMARIN_BUILD_DIR:-$top/build$lumarin_qt_suffix}
"$top/scripts/build.sh"
rm -f "$build/${name}"_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build/${name}"_*.deb)
dpkg-deb -c "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{usr,dpkg}/{up,work} "$work/home"
unshare -m bash -s "$deb" "$work" "$name" <<'INSIDE'
set -euo pipefail
deb=$1 work=$2 name=$3
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$work/usr/up,workdir=$work/usr/work" /usr
mount -t overlay overlay \
    -o "lowerdir=/var/lib/dpkg,upperdir=$work/dpkg/up,workdir=$work/dpkg/work" /var/lib/dpkg
dpkg -i "$deb"
cp -r "/usr/share/$name/examples/gallery" "$work/gallery"
env -u QT_PLUGIN_PATH HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    "$name" run --once --timeout 30 "$work/gallery/main.qml"
INSIDE
echo "check-package: the installed package previews the example"
