#!/bin/sh
# Builds the Debian package: a Release build with Debian's own compiler and
# linker flags (dpkg-buildflags, every hardening feature on; --as-needed so
# that the package depends on no library the programs do not use), then
# CPack from the install rules. Writes vistelo_VERSION_ARCH.deb into OUT.
#
#   tools/make-deb.sh [BUILD [OUT]]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-deb}
out=${2:-.}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags -Wl,--as-needed" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags -Wl,--as-needed" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/vistelo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p "$out"
for deb in "$build"/vistelo_*.deb; do
    cp "$deb" "$out"/
    echo "$out/$(basename "$deb")"
done
