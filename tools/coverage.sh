#!/bin/sh
# The test suite and the fuzz targets' kept corpora under clang's
# source-based coverage, and llvm-cov's report: one row per source file,
# and a total. Fails when pcx/, convert/, pixel_rows/ or thumbnailer/ has
# less than 95% of its lines run.
#
#   tools/coverage.sh [BUILD]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-coverage}
least=95

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVISTELO_TESTS=ON -DVISTELO_COVERAGE=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}"

profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
export LLVM_PROFILE_FILE="$PWD/$profiles/%p-%m.profraw"

# The suite, but for the package test (label deb: it builds a package of
# its own, without coverage) and the web page's tests (label web: the page
# is built by Emscripten, with no coverage, and only by make web).
(cd "$build" && ctest --output-on-failure -j "${JOBS:-4}" -LE '^(deb|web)$')

# Each kept corpus through its target, every input once.
while read -r name seeds maxlen; do
    [ -n "$name" ] || continue
    [ -d "fuzz/corpus/$name" ] || continue
    "$build/fuzz/${name}_fuzzer" -runs=0 -max_len="$maxlen" "fuzz/corpus/$name" \
        >"$build/fuzz/$name-coverage.log" 2>&1 </dev/null
done <"$build/fuzz/targets"

llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
objects=""
for f in $(find "$build" -type f -perm -u+x ! -path '*/CMakeFiles/*' ! -name '*.so' \
    ! -name '*.sh' ! -path '*/profiles/*' | sort); do
    if llvm-objdump-14 -h "$f" 2>/dev/null | grep -q __llvm_covmap; then
        objects="$objects -object $f"
    fi
done
ignore='(^|/)(tests|fuzz|bench|examples|build[^/]*)/|^/usr/'
# shellcheck disable=SC2086
llvm-cov-14 report -instr-profile="$build/coverage.profdata" $objects \
    -ignore-filename-regex="$ignore" | sed "s|$PWD/||"
# shellcheck disable=SC2086
llvm-cov-14 export -summary-only -instr-profile="$build/coverage.profdata" $objects \
    -ignore-filename-regex="$ignore" >"$build/coverage.json"
/usr/bin/python3 - "$build/coverage.json" "$PWD" "$least" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
root = sys.argv[2].rstrip("/") + "/"
least = float(sys.argv[3])
folders = {}
for f in data["data"][0]["files"]:
    name = f["filename"].replace(root, "")
    lines = f["summary"]["lines"]
    c = folders.setdefault(name.split("/")[0], [0, 0])
    c[0] += lines["covered"]
    c[1] += lines["count"]
short = []
print("\nLines run, by folder:")
for folder, (covered, count) in sorted(folders.items()):
    share = 100.0 * covered / count if count else 100.0
    print(f"  {folder + '/':14} {covered:6} of {count:6}  {share:6.2f}%")
    if folder in ("pcx", "convert", "pixel_rows", "thumbnailer") and share < least:
        short.append(f"{folder}/ {share:.2f}%")
if short:
    print(f"coverage: below {least:.0f}% of lines: " + ", ".join(short))
    sys.exit(1)
PY
