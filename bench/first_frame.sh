#!/bin/sh
# Start-up and idle cost of the viewer in a real window, under Xvfb:
#   - from the start of the process to the window's first frame, less the
#     time LoadPCX alone takes on the same file (bench/load_pcx --repeat);
#   - the share of a core the viewer uses while it waits for a key.
# Usage: bench/first_frame.sh BUILD_DIR [FILE...]   (default: the sample and
# an 8000 x 6000 photo-like picture made with bench/make_pictures)
set -eu
build=${1:?usage: first_frame.sh BUILD_DIR [FILE...]}
shift
vistelo=$build/viewer/vistelo
load=$build/bench/load_pcx
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT

if [ $# -eq 0 ]; then
    "$build/bench/make_pictures" "$work" photo 8000 6000 >/dev/null
    set -- examples/sample.pcx "$work"/*.pcx
fi

display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display

now_ns() { date +%s%N; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-28s %12s %12s %12s\n' file "first frame" "decode" "difference"
for file in "$@"; do
    decode_ms=$("$load" "$file" --repeat 5 | awk '{ printf "%.1f", $1 * 1000 }')
    for run in 1 2 3 4 5; do
        rm -f "$work/err"
        start=$(now_ns)
        VISTELO_REPORT_FIRST_FRAME=1 "$vistelo" "$file" 2>"$work/err" &
        pid=$!
        while ! grep -q "first frame" "$work/err" 2>/dev/null; do sleep 0.005; done
        kill -KILL $pid; wait $pid 2>/dev/null || true
        frame=$(awk '/first frame/ { print $5 }' "$work/err")
        echo "$frame $start" | awk '{ printf "%.1f\n", ($1 * 1e9 - $2) / 1e6 }'
    done | median > "$work/frame_ms"
    frame_ms=$(cat "$work/frame_ms")
    printf '%-28s %9s ms %9s ms %9s ms\n' "$(basename "$file")" "$frame_ms" "$decode_ms" \
        "$(echo "$frame_ms $decode_ms" | awk '{ printf "%.1f", $1 - $2 }')"
done

# Idle: after the 3.1 s fade-in, CPU ticks used over 10 s of waiting for a key.
"$vistelo" "$1" 2>/dev/null &
pid=$!
sleep 4
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(ticks)
sleep 10
after=$(ticks)
hz=$(getconf CLK_TCK)
kill -TERM $pid; wait $pid 2>/dev/null || true
echo "$before $after $hz" | awk '{ printf "idle while waiting for a key: %.2f%% of a core\n", ($2 - $1) * 100 / ($3 * 10) }'
