#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (Release), times every case, then counts
# each case's instructions under callgrind on the same work and prints both
# tables with the ratios against juce::dsp::Chorus and the std::sin floors, and
# where the instructions of the stereo 48 kHz case go, function by function;
# last, the LV2 plug-ins timed by lv2bench, lilv's benchmark host, in the same
# run, at blocks of 16 and of 512, and what each of their instances costs; then
# the CLAP plug-ins the same way (kr7_clap_blocks), and the VST3's instructions
# through kr7-host render.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/build-trees.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${BENCHMARK_PACKAGES[@]}"

configure_tree "$ROOT/build-bench" -DBUILD_TESTING=OFF -DKR7_BUILD_BENCHMARKS=ON
cmake --build "$ROOT/build-bench" --target kr7_benchmarks kr7_lv2 kr7_lv2_instances kr7_clap kr7_clap_blocks Kr7Rerazu_VST3 kr7-host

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

# per_function OUT N: each function's own instructions in callgrind's OUT, per
# one of N samples, above 0.01; and first the whole count's, if there is one.
per_function ()
{
    callgrind_annotate "$1" | awk -v n="$2" '
        /^(summary|totals):/ || /^ *[0-9,]+ +\(100.0%\) +PROGRAM TOTALS/ { ir = $1; gsub(",", "", ir); printf "%8.2f  all of it\n", ir / n }
        /file:function$/ { listing = 1; next }
        listing && /^ *[0-9,]+ \(/ {
            ir = $1; gsub(",", "", ir)
            if (ir / n < 0.01) next
            sub(/^ *[0-9,]+ \([^)]*\) +/, ""); sub(/ \[[^]]*\]$/, ""); sub(/^[^:]*:/, "")
            gsub(/\(anonymous namespace\)::/, ""); sub(/^void /, ""); sub(/\(.*$/, "")
            printf "%8.2f  %s\n", ir / n, $0
        }'
}

per_function "$WORK/$PROFILED.out" "$samples"

# The LV2 plug-ins as lv2bench runs them: only the basic features, blocks of
# 16 and of 512, the ports at their defaults, at 48 kHz; it prints seconds for
# all the frames, here per sample per channel as above. LV2_PATH holds the
# built bundle and LV2's own core bundle (lv2core) only, so that no installed
# copy is timed.
LV2_FRAMES=48000000
LV2_BLOCKS=(16 512)
mkdir "$WORK/lv2"
ln -s "$ROOT/build-bench/lv2/kr7-rerazu.lv2" /usr/lib/lv2/core.lv2 "$WORK/lv2/"

for block in "${LV2_BLOCKS[@]}"; do
    echo
    echo "lv2bench, blocks of $block, $LV2_FRAMES frames, per sample per channel:"
    echo
    LV2_PATH="$WORK/lv2" lv2bench -b "$block" -n "$LV2_FRAMES" | awk -v n="$LV2_FRAMES" '
        $2 ~ /^urn:/ {
            channels = $2 ~ /:mono$/ ? 1 : 2
            printf "%8.2f ns  %s\n", $1 * 1e9 / n / channels, $2
        }'
done

# The same under callgrind, counting inside the plug-in's run only: what the
# LV2 layer adds to the engine's instructions, function by function.
LV2_COUNTED_FRAMES=$((BLOCKS * 512))

for block in "${LV2_BLOCKS[@]}"; do
    for uri in urn:morvane-rededa:kr7-rerazu:stereo urn:morvane-rededa:kr7-rerazu:mono; do
        channels=2
        [ "${uri##*:}" = mono ] && channels=1
        out="$WORK/lv2-${uri##*:}-$block.out"
        LV2_PATH="$WORK/lv2" valgrind --tool=callgrind --collect-atstart=no --toggle-collect='kr7lv2::PedalInstance::run*' \
            --callgrind-out-file="$out" lv2bench -b "$block" -n "$LV2_COUNTED_FRAMES" "$uri" >/dev/null 2>"$WORK/lv2.log"
        echo
        echo "lv2bench under callgrind, $uri, blocks of $block, instructions per sample per channel:"
        echo
        per_function "$out" "$((LV2_COUNTED_FRAMES * channels))"
    done
done

# The CLAP plug-ins as the LV2's: timed in blocks of 16 and 512, then counted
# inside process only.
CLAP_MODULE="$ROOT/build-bench/clap/KR-7 Rerazu.clap"
CLAP_BLOCKS="$ROOT/build-bench/benchmarks/kr7_clap_blocks"

for block in "${LV2_BLOCKS[@]}"; do
    echo
    echo "kr7_clap_blocks, blocks of $block, $LV2_FRAMES frames, per sample per channel:"
    echo
    "$CLAP_BLOCKS" "$CLAP_MODULE" "$block" "$LV2_FRAMES"
done

for block in "${LV2_BLOCKS[@]}"; do
    for id in com.morvanerededa.kr7rerazu.stereo com.morvanerededa.kr7rerazu.mono; do
        channels=2
        [ "${id##*.}" = mono ] && channels=1
        out="$WORK/clap-${id##*.}-$block.out"
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect='kr7clap::Pedal::process*' \
            --callgrind-out-file="$out" "$CLAP_BLOCKS" "$CLAP_MODULE" "$block" "$LV2_COUNTED_FRAMES" "$id" >/dev/null 2>"$WORK/clap.log"
        echo
        echo "kr7_clap_blocks under callgrind, $id, blocks of $block, instructions per sample per channel:"
        echo
        # kr7_clap_blocks runs three instances in turn
        per_function "$out" "$((3 * LV2_COUNTED_FRAMES * channels))"
    done
done

# The VST3 as the others, counted under callgrind inside the bundle's process
# (JUCE's VST3 layer, the processor and the engine; not kr7-host's reading and
# writing): silence of the same length through kr7-host render, stereo and
# mono, in blocks of 16 and of 512, the parameters at their defaults, 48 kHz.
VST3_BUNDLE="$ROOT/build-bench/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"

for channels in 2 1; do
    sox -n -r 48000 -c "$channels" -b 24 "$WORK/silence-$channels.wav" trim 0s "${LV2_COUNTED_FRAMES}s"
done

for block in "${LV2_BLOCKS[@]}"; do
    for channels in 2 1; do
        out="$WORK/vst3-$channels-$block.out"
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect='juce::JuceVST3Component::process*' \
            --callgrind-out-file="$out" "$ROOT/build-bench/kr7-host" render "$WORK/silence-$channels.wav" "$WORK/vst3-out.wav" \
            --block "$block" --plugin "$VST3_BUNDLE" >/dev/null 2>"$WORK/vst3.log"
        echo
        echo "kr7-host render under callgrind, the VST3, $channels channel(s), blocks of $block, instructions per sample per channel:"
        echo
        per_function "$out" "$((LV2_COUNTED_FRAMES * channels))"
    done
done

# What each instance costs a host: time to make and activate, memory, threads.
echo
"$ROOT/build-bench/benchmarks/kr7_lv2_instances" "$ROOT/build-bench/lv2/kr7-rerazu.lv2/kr7-rerazu.so" 100
