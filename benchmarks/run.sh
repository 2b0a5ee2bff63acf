#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release), times every case, then counts
# each case's instructions under callgrind on the same work and prints both
# tables with the ratios against juce::dsp::Chorus and the std::sin floors.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/tools/ensure-packages.sh"

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev valgrind

configure_tree "$ROOT/build-bench" -DBUILD_TESTING=OFF -DKR7_BUILD_BENCHMARKS=ON
cmake --build "$ROOT/build-bench" --target kr7_benchmarks

BENCH="$ROOT/build-bench/benchmarks/kr7_benchmarks"
BLOCKS=200
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

"$BENCH" "$@"

while read -r name samplesPerBlock; do
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$WORK/$name.out" \
        "$BENCH" --count "$name" "$BLOCKS" 2>"$WORK/$name.log"
    instructions="$(awk '/^(summary|totals):/ { print $2; exit }' "$WORK/$name.out")"
    echo "$name $(awk -v ir="$instructions" -v n="$((BLOCKS * samplesPerBlock))" 'BEGIN { printf "%.3f", ir / n }')"
done < <("$BENCH" --list) | "$BENCH" --table "Instructions under callgrind ($BLOCKS blocks of 512)"
