#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests or the demo need, when they are missing.
# Usage: tools/deps.sh build|test|fuzz|run|a11y
set -euo pipefail

# scdoc turns the manual pages' sources into troff; pkgconf finds libmosquitto, the broker
# publisher's MQTT client; libqcustomplot-dev: the chart window's plots (QCustomPlot 2.1, its Qt 6
# library; the package also brings the Qt 5 build and headers, which nothing here uses).
packages=(cmake ninja-build g++ pkgconf qt6-base-dev qt6-base-dev-tools libgl-dev libmosquitto-dev fonts-dejavu-core
          fonts-liberation scdoc qt6-translations-l10n libqcustomplot-dev)
case "${1:-build}" in
    build) ;;
    # The package smoke test: cpack's dependency scan, the desktop-entry check, lintian, the
    # AppStream check, the demo on a virtual display; clang and its runtime for the fuzzers,
    # Xvfb for the X11 test too; Qt Charts (whose CMake files need the OpenGL ones, which it does
    # not depend on) for the plotting benchmark; the MQTT broker that the publisher's tests and the
    # fleet benchmark start.
    test) packages+=(libbenchmark-dev libfftw3-dev locales qt6-charts-dev libqt6opengl6-dev mosquitto
                     dpkg-dev desktop-file-utils lintian appstream xvfb xauth xdotool iproute2 procps
                     clang libclang-rt-dev) ;;
    fuzz) packages+=(clang libclang-rt-dev) ;;
    run) packages+=(xvfb xauth imagemagick xdotool) ;;
    # tools/a11y-tree.sh: the accessibility bus and its Python bindings, a virtual display.
    a11y) packages+=(xvfb dbus-daemon at-spi2-core python3-pyatspi iproute2 util-linux) ;;
    *) echo "usage: $0 build|test|fuzz|run|a11y" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
