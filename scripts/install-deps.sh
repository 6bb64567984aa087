#!/usr/bin/env bash
# Installs everything the build, the tests and the example need (Debian packages only).
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtbase5-private-dev
    qtdeclarative5-dev qtdeclarative5-private-dev qtdeclarative5-dev-tools
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qt-labs-settings qmlscene
    # Qt Quick Controls 2 and Layouts: the scenes of the keep-state tests use them.
    qml-module-qtquick-controls2 qml-module-qtquick-templates2 qml-module-qtquick-layouts
    qttools5-dev-tools
    # Qt's own example apps, previewed by the tests as users' apps of their shapes.
    qtdeclarative5-examples qtquickcontrols2-5-examples
    # A font the font tests load beside the one from Qt's text example.
    fonts-dejavu-core
    xvfb xauth
    # Mesa's OpenGL for the tests that render shaders on an Xvfb display.
    libgl1-mesa-dri
)
# Qt 6 for its build (LUMARIN_QT_MAJOR=6, and scripts/test.sh, which tests both), with the QML
# modules the tests import.
if [ "${LUMARIN_WITH_QT6:-0}" = 1 ]; then
    packages+=(
        qt6-base-dev qt6-base-private-dev
        qt6-declarative-dev qt6-declarative-private-dev qt6-declarative-dev-tools
        qt6-qmltooling-plugins qt6-l10n-tools libgl-dev
        qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml
        qml6-module-qtqml-workerscript qml6-module-qtquick-controls
        qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qt-labs-settings
        qmlscene-qt6
        # qsb, which bakes the shaders of the shader tests.
        qt6-shader-baker
    )
fi
# clang and its libFuzzer runtime for the fuzz targets (scripts/fuzz.sh asks for them; CI sets
# LUMARIN_WITH_FUZZ=1 up front so one install covers every step). The sanitizer build uses g++,
# whose ASan and UBSan runtimes come with it.
if [ "${LUMARIN_WITH_FUZZ:-0}" = 1 ]; then
    packages+=(clang libclang-rt-14-dev)
fi
# clang-format for the layout check (scripts/check-format.sh asks for it).
if [ "${LUMARIN_WITH_FORMAT:-0}" = 1 ]; then
    packages+=(clang-format)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
