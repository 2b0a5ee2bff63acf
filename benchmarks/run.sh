#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release), times every case, then counts
# each case's instructions under callgrind on the same work and prints both
# tables with the ratios against juce::dsp::Chorus and the std::sin floors, and
# where the instructions of the stereo 48 kHz case go, function by function.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/ensure-packages.sh"

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev valgrind

configure_tree "$ROOT/build-bench" -DBUILD_TESTING=OFF -DKR7_BUILD_BENCHMARKS=ON
cmake --build "$ROOT/build-bench" --target kr7_benchmarks

BENCH="$ROOT/build-bench/benchmarks/kr7_benchmarks"
BLOCKS=200
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

"$BENCH" "$@"

while read -r name samplesPerBlock; do
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedBlocks*' --callgrind-out-file="$WORK/$name.out" \
        "$BENCH" --count "$name" "$BLOCKS" 2>"$WORK/$name.log"
    instructions="$(awk '/^(summary|totals):/ { print $2; exit }' "$WORK/$name.out")"
    echo "$name $(awk -v ir="$instructions" -v n="$((BLOCKS * samplesPerBlock))" 'BEGIN { printf "%.3f", ir / n }')"
done < <("$BENCH" --list) | "$BENCH" --table "Instructions under callgrind ($BLOCKS blocks of 512)"

# Each function's own instructions (callees not included), from callgrind_annotate.
PROFILED=kr7_stereo_48k
samples="$(( BLOCKS * $("$BENCH" --list | awk -v name="$PROFILED" '$1 == name { print $2 }') ))"
echo
echo "Where the instructions of $PROFILED go, per sample per channel:"
echo
callgrind_annotate "$WORK/$PROFILED.out" | awk -v n="$samples" '
    /file:function$/ { listing = 1; next }
    listing && /^ *[0-9,]+ \(/ {
        ir = $1; gsub(",", "", ir)
        if (ir / n < 0.01) next
        sub(/^ *[0-9,]+ \([^)]*\) +/, ""); sub(/ \[[^]]*\]$/, ""); sub(/^[^:]*:/, "")
        gsub(/\(anonymous namespace\)::/, ""); sub(/^void /, ""); sub(/\(.*$/, "")
        printf "%8.2f  %s\n", ir / n, $0
    }'
