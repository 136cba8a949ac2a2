#!/bin/sh
# Builds the PCX fuzzer and the thumbnailer's with clang and runs them for a
# fixed time, starting from fresh seeds: the suite's hostile files and every
# PCX file under tests/data. Any input that fails is kept under BUILD/fuzz/artifacts/ and
# the script fails; copy it to tests/data/hostile/ with its expected outcome.
#
#   fuzz/run.sh [BUILD [SECONDS [libFuzzer options...]]]
#
# Does nothing (and succeeds) when clang++ or its fuzzer runtime is missing.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: skipped, no clang++"
    exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    echo "fuzz: skipped, clang++ has no fuzzer runtime (libclang-rt-14-dev)"
    exit 0
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVISTELO_FUZZ=ON -DVISTELO_TESTS=OFF >/dev/null
cmake --build "$build" --target pcx_fuzzer thumbnail_fuzzer thumbnail_rows_fuzzer pcx_fuzz_seeds \
    dcx_fuzzer dcx_fuzz_seeds \
    pixbuf_loader_fuzzer

corpus="$build/fuzz/corpus"
artifacts="$build/fuzz/artifacts"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
find tests/data -name '*.pcx' -type f -print0 2>/dev/null |
    xargs -0 "$build/fuzz/pcx_fuzz_seeds" "$corpus"

# The reader obtains whatever buffer a header asks for, up to 2 GB; a claim
# over a short file must simply fail. Single blocks and a resident size
# well above that are allowed, so that libFuzzer does not call such a claim
# running out of memory. Under AddressSanitizer every such block costs a
# write of its shadow (an eighth of its size) when it is mapped and again
# when it is freed, which slows the fuzzer to a crawl on inputs that claim
# gigabytes. So two fuzzers run side by side on the one corpus: one granted
# every block, and one whose blocks above 64 MB are refused (the reader
# then fails a step earlier, before the data), which gets through many
# times as many inputs. Both must find nothing. Large 24-bit seeds cost a
# good part of a second each to reduce to 256 colours under the sanitizers;
# the schedule is told to favour quick inputs.
# The thumbnailer's fuzzer runs beside them on a copy of the seeds.
run() {
    name=$1
    asan=$2
    fuzzer=$3
    seeds=$4
    shift 4
    ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1$asan" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=30 \
        -entropic_scale_per_exec_time=1 \
        -rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$@" "$seeds" \
        >"$build/fuzz/$name.log" 2>&1
}
rm -rf "$corpus-thumbnail"
cp -r "$corpus" "$corpus-thumbnail"
run granted "" pcx_fuzzer "$corpus" "$@" &
granted=$!
run capped ":max_allocation_size_mb=64" pcx_fuzzer "$corpus" "$@" &
capped=$!
run thumbnail "" thumbnail_fuzzer "$corpus-thumbnail" "$@" &
thumbnail=$!
# DCX files, from the suite's hostile ones and pairs of the test pictures.
rm -rf "$corpus-dcx"
mkdir -p "$corpus-dcx"
find tests/data -name '*.pcx' -type f -print0 2>/dev/null | sort -z |
    xargs -0 "$build/fuzz/dcx_fuzz_seeds" "$corpus-dcx"
run dcx "" dcx_fuzzer "$corpus-dcx" "$@" &
dcx=$!
# The gdk-pixbuf module's pieces against its whole-file load, likewise.
rm -rf "$corpus-pixbuf"
cp -r "$corpus" "$corpus-pixbuf"
run pixbuf "" pixbuf_loader_fuzzer "$corpus-pixbuf" "$@" &
pixbuf=$!
# The fast rows' fuzzer: the seeds after its two bytes of choices.
rm -rf "$corpus-rows"
mkdir -p "$corpus-rows"
for seed in "$corpus"/*; do
    { printf '\037\100'; cat "$seed"; } >"$corpus-rows/$(basename "$seed")"
done
run rows "" thumbnail_rows_fuzzer "$corpus-rows" "$@" &
rows=$!
status=0
for name in granted capped thumbnail dcx pixbuf rows; do
    eval "pid=\$$name"
    if wait "$pid"; then
        echo "fuzz ($name): $(grep -E 'DONE +cov:' "$build/fuzz/$name.log" | tail -n 1)"
    else
        status=1
        echo "fuzz ($name) FAILED, log $build/fuzz/$name.log:"
        tail -n 60 "$build/fuzz/$name.log"
    fi
done
exit $status
