# Sourced by the scripts: the Qt to build for and run with, from LUMARIN_QT_MAJOR (5, the
# default, or 6), and what follows from it: the suffix of the Qt 6 build's presets, folders and
# programs ("-qt6"; none for Qt 5), and LUMARIN_WITH_QT6 so that install-deps.sh installs Qt 6.
lumarin_qt_major=${LUMARIN_QT_MAJOR:-5}
case "$lumarin_qt_major" in
    5) lumarin_qt_suffix= ;;
    6) lumarin_qt_suffix=-qt6; export LUMARIN_WITH_QT6=1 ;;
    *)
        echo "$(basename "$0"): LUMARIN_QT_MAJOR must be 5 or 6, not '$lumarin_qt_major'" >&2
        exit 2
        ;;
esac
