#!/bin/sh
# The PCX reader and its tests built for 64-bit ARM with Debian's cross
# compiler and run under qemu-user: the NEON chunk loop held to the plain
# one and to the unit-by-unit reader, as on x86.
#   reader_on_arm64.sh SOURCE BUILD [all]
# Runs the decoder's, the scan line reader's, the readers' table for the
# ways with every chunk loop and the file tests (all: every
# reader test, the large pictures on threads too, a few minutes under
# qemu). Exits 77 (skipped) when the cross tools are missing:
# tools/install-deps.sh --cross installs them.
set -eu
source=$1
build=$2
for tool in aarch64-linux-gnu-g++ qemu-aarch64 cmake ninja; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: no $tool (tools/install-deps.sh --cross)"
        exit 77
    fi
done
if [ ! -f /usr/aarch64-linux-gnu/lib/libc.so.6 ] || [ ! -d /usr/src/googletest ]; then
    echo "skipped: no arm64 C library or GoogleTest sources (tools/install-deps.sh --cross)"
    exit 77
fi
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_READER_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build" -j 4 >/dev/null
cd "$build"
if [ "${3:-}" = "all" ]; then
    ctest -j 4 --output-on-failure
else
    ctest -j 4 --output-on-failure \
        -R '^(pcx_decoder_test|pcx_scan_lines_test|pcx_readers_chunk_loops|pcx_test)$'
fi
