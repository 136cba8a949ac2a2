#!/bin/sh
# Installs, with apt-get, the Debian packages that building, running and
# testing vistelo need and that this machine lacks. Does nothing when all
# are there. Run as root, or as a user who may use sudo.
set -eu

packages="cmake ninja-build g++ make pkg-config libsdl2-dev libx11-dev libgtest-dev libbenchmark-dev
clang libclang-rt-14-dev xvfb xauth xdotool imagemagick tmux python3 python3-pil python3-numpy"
# The window is SDL's; Xlib itself only for its fatal-error handler.
# The thumbnailer writes PNG with libpng; the suite also builds the Debian
# package (dpkg-dev, file for CPack's dependency search) and checks it.
packages="$packages libpng-dev dpkg-dev file lintian"
# The messages: msgfmt compiles the catalogues; the tests make an English
# locale with localedef (locales).
packages="$packages gettext locales"
# The gdk-pixbuf module builds against gdk-pixbuf; its tests load it through
# python3-gi and open a picture in Eye of GNOME under Xvfb.
packages="$packages libgdk-pixbuf-2.0-dev python3-gi gir1.2-gdkpixbuf-2.0 eog dbus-daemon"
# The terminal display sends kitty's images compressed with zlib; its tests
# run it in xterm (sixel) and kitty under Xvfb.
packages="$packages zlib1g-dev xterm kitty"
# The web page: Emscripten builds it; the browser test drives Debian's
# Chromium with Selenium.
packages="$packages emscripten chromium chromium-driver python3-selenium"
if [ "${1:-}" = "--web" ]; then
    packages="cmake ninja-build make emscripten python3 gettext"
fi
if [ "${1:-}" = "--run-only" ]; then
    packages="cmake ninja-build g++ make pkg-config libsdl2-dev libx11-dev libpng-dev libgdk-pixbuf-2.0-dev zlib1g-dev gettext"
fi
# The benchmarks also time other decoders: Pillow, netpbm, SDL_image, ImageMagick.
if [ "${1:-}" = "--bench" ]; then
    packages="$packages python3-pil netpbm libsdl2-image-dev time"
fi
# The reader's tests on 64-bit ARM (tests/cross/reader_on_arm64.sh): Debian's
# cross compiler and C library, qemu-user to run them.
if [ "${1:-}" = "--cross" ]; then
    packages="cmake ninja-build libgtest-dev g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user"
fi
# make coverage reads clang's coverage with llvm-14's llvm-profdata and llvm-cov.
if [ "${1:-}" = "--coverage" ]; then
    packages="$packages llvm-14"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "These packages are missing and neither root nor sudo is at hand:$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
