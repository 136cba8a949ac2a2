#!/bin/sh
# Builds the fuzz targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them side by side for a fixed time,
# each from its kept corpus (fuzz/corpus/NAME) and fresh seeds: the suite's
# hostile files and every PCX file under tests/data. Any input that fails
# is kept under BUILD/fuzz/artifacts/ and the script fails; put it in the
# hostile table (tests/hostile_cases.h) with its expected outcome, and fix.
#
#   fuzz/run.sh [BUILD [SECONDS [libFuzzer options...]]]
#
# FUZZ_WORKERS=N runs N processes on each target (1 by default). Runs work
# on a copy of the kept corpora; with FUZZ_MERGE=1 what they found is
# merged back (libFuzzer -merge=1: the fewest inputs that keep all the
# coverage) and the kept corpora are replaced by the result.
#
# Does nothing (and succeeds) when clang++ or its fuzzer runtime is missing.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
workers=${FUZZ_WORKERS:-1}
merge=${FUZZ_MERGE:-0}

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
cmake --build "$build" --target fuzzers

# The targets, one a line, as fuzz/CMakeLists.txt lists them.
targets=$(cat "$build/fuzz/targets")

out="$build/fuzz"
artifacts="$out/artifacts"
mkdir -p "$artifacts"

# Seeds and a working copy of the kept corpus for each target.
echo "$targets" | while read -r name seeds maxlen; do
    [ -n "$name" ] || continue
    rm -rf "$out/seeds/$name" "$out/work/$name"
    mkdir -p "$out/seeds/$name" "$out/work/$name"
    find tests/data -name '*.pcx' -type f -print0 2>/dev/null |
        xargs -0 "$out/fuzz_seeds" "$seeds" "$out/seeds/$name"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -R "fuzz/corpus/$name/." "$out/work/$name/"
    fi
done

# Every reader's allocation the header asks for may fail (a claim over a
# short file must simply fail), so allocations return null rather than
# end the run; leaks count as failures.
fuzz() {
    name=$1
    log=$2
    maxlen=$3
    shift 3
    ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:intercept_tls_get_addr=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$out/${name}_fuzzer" -max_total_time="$seconds" -timeout=20 -max_len="$maxlen" \
        -dict=fuzz/pcx.dict -entropic_scale_per_exec_time=1 \
        -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$@" "$out/work/$name" "$out/seeds/$name" \
        >"$log" 2>&1
}
pids=""
runs=""
for n in $(seq "$workers"); do
    for name in $(echo "$targets" | awk 'NF { print $1 }'); do
        maxlen=$(echo "$targets" | awk -v n="$name" '$1 == n { print $3 }')
        fuzz "$name" "$out/$name-$n.log" "$maxlen" "$@" &
        pids="$pids $!"
        runs="$runs $name-$n"
    done
done

status=0
total=0
set -- $runs
for pid in $pids; do
    run=$1
    shift
    log="$out/$run.log"
    if wait "$pid"; then
        inputs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
        rate=$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log")
        cov=$(grep -E 'DONE +cov:' "$log" | tail -n 1 | sed 's/.*\(cov: [0-9]* ft: [0-9]*\).*/\1/')
        echo "fuzz ($run): ${inputs:-0} inputs, ${rate:-0} a second, $cov"
        total=$((total + ${inputs:-0}))
    else
        status=1
        echo "fuzz ($run) FAILED, log $log:"
        tail -n 60 "$log"
    fi
done
echo "fuzz: $total inputs in all, ${seconds} s"

if [ "$status" = 0 ] && [ "$merge" = 1 ]; then
    echo "$targets" | while read -r name seeds maxlen; do
        [ -n "$name" ] || continue
        rm -rf "$out/merged/$name"
        mkdir -p "$out/merged/$name" "fuzz/corpus/$name"
        ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:intercept_tls_get_addr=0" \
            "$out/${name}_fuzzer" -merge=1 -max_len="$maxlen" -rss_limit_mb=2048 \
            "$out/merged/$name" "fuzz/corpus/$name" "$out/work/$name" "$out/seeds/$name" \
            >"$out/$name-merge.log" 2>&1
        rm -rf "fuzz/corpus/$name"
        cp -R "$out/merged/$name" "fuzz/corpus/$name"
        echo "fuzz ($name): kept $(ls "fuzz/corpus/$name" | wc -l) inputs," \
            "$(du -sk "fuzz/corpus/$name" | cut -f1) KiB"
    done
fi
exit $status
