#!/usr/bin/env bash
# Compares the sound of two builds of the plug-in byte for byte, in practice this
# machine's and a cross build's (./test.sh --arch arm64 runs it):
#
#   scripts/compare-builds.sh TREE OTHER_TREE
#
# First the fingerprints of the C library's results that the sound rests on
# (tests/libm): the LFO's sines and the per-block constants, from each tree's
# kr7_libm_fingerprints. Then each tree's kr7-host, with that tree's VST3 bundle
# (a cross build's through its emulator), renders the demo, and the demo's dry
# arpeggio and a 96 kHz noise file at six settings: the default, Rate and Depth
# at both ends, mixed block sizes, 32-bit float and dithered 16-bit output.
# Then each tree's CLAP module (through tests/clap/kr7_clap_render), stereo and
# mono, on the same inputs at four settings, as raw 32-bit floats. Every line
# and file must be the same from both; it lists the files' SHA-256.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 TREE OTHER_TREE" >&2; exit 2; }
BUNDLE="Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The render settings: the output file's name and kr7-host render's options
RENDERS=(
    "default.wav|"
    "slowest-shallow.wav|--rate 0 --depth 0"
    "fastest-deepest.wav|--rate 1 --depth 1"
    "blocks.wav|--rate 0.7 --depth 0.3 --blocks 1,7,64,512,4096"
    "float.wav|--rate 0.2 --depth 0.9 --bits 32"
    "dithered-16.wav|--rate 0.5 --depth 0.5 --bits 16"
)

# The CLAP renders: the output file's name, then kr7_clap_render's blocks, Rate and Depth
CLAP_RENDERS=(
    "clap-default.f32|512 0.35 0.5"
    "clap-slowest-shallow.f32|512 0 0"
    "clap-fastest-deepest.f32|512 1 1"
    "clap-blocks.f32|1,7,64,512,4096 0.7 0.3"
)
CLAP_MODULE="clap/KR-7 Rerazu.clap"

# run TREE PROGRAM ARGUMENTS...: a program of that tree (PROGRAM.exe in a
# Windows build), through the emulator its build names, if any (Wine takes
# the Linux paths as they are, on its drive Z:)
run ()
{
    local tree="$1" emulator program="$1/$2"
    emulator="$(sed -n 's/^KR7_EMULATOR:FILEPATH=//p' "$tree/CMakeCache.txt")"
    [ -e "$program" ] || program="$program.exe"
    ${emulator:+"$emulator"} "$program" "${@:3}"
}

# host TREE ARGUMENTS...: that tree's kr7-host, with that tree's bundle
host ()
{
    run "$1" kr7-host "${@:2}" --plugin "$1/$BUNDLE"
}

for tree in "$1" "$2"; do
    # (Windows ends its lines with CR LF)
    run "$tree" tests/libm/kr7_libm_fingerprints | tr -d '\r' >"$WORK/$(basename "$tree").fingerprints"
done

if ! diff "$WORK/$(basename "$1").fingerprints" "$WORK/$(basename "$2").fingerprints"; then
    echo "the C library's results differ between $(basename "$1") and $(basename "$2") (lines above: what, first value, fingerprint)" >&2
    exit 1
fi
echo "C library's results compared: $(wc -l <"$WORK/$(basename "$1").fingerprints") fingerprints from $(basename "$1") and $(basename "$2"), the same"

# The inputs: the demo's dry arpeggio, as the first tree writes it, and noise
mkdir -p "$WORK/inputs"
host "$1" demo "$WORK/first-demo" >/dev/null
mv "$WORK/first-demo/kr7-demo-dry.wav" "$WORK/inputs/arpeggio.wav"
# Repeatable noise (-R), stereo at 96 kHz, 24-bit
sox -R -n -r 96000 -c 2 -b 24 "$WORK/inputs/noise-96k.wav" synth 4 whitenoise vol 0.5

# The same inputs as raw floats for the CLAP plug-ins: both channels for the
# stereo one, the first for the mono one
for input in "$WORK"/inputs/*.wav; do
    sox "$input" -t f32 "${input%.wav}.stereo.f32"
    sox "$input" -t f32 "${input%.wav}.mono.f32" remix 1
done

for tree in "$1" "$2"; do
    out="$WORK/$(basename "$tree")"
    mkdir -p "$out"
    host "$tree" demo "$out/demo" >/dev/null

    for input in "$WORK"/inputs/*.wav; do
        for entry in "${RENDERS[@]}"; do
            read -r -a options <<<"${entry#*|}"
            host "$tree" render "$input" "$out/$(basename "$input" .wav)-${entry%%|*}" "${options[@]}" >/dev/null
        done

        rate="$(soxi -r "$input")"

        for layout in stereo:2 mono:1; do
            for entry in "${CLAP_RENDERS[@]}"; do
                read -r -a options <<<"${entry#*|}"
                run "$tree" tests/clap/kr7_clap_render "$tree/$CLAP_MODULE" "${layout#*:}" "$rate" "${options[@]}" \
                    <"${input%.wav}.${layout%:*}.f32" >"$out/$(basename "$input" .wav)-${layout%:*}-${entry%%|*}"
            done
        done
    done
done

first="$WORK/$(basename "$1")" second="$WORK/$(basename "$2")"
differ=0 count=0

while IFS= read -r file; do
    count=$((count + 1))
    if ! cmp -s "$first/$file" "$second/$file"; then
        echo "differs: $file ($(cmp "$first/$file" "$second/$file" 2>&1 | head -n 1))"
        differ=$((differ + 1))
    fi
done < <(cd "$first" && find . -name '*.wav' -o -name '*.f32' | sort)

(cd "$first" && find . -name '*.wav' -o -name '*.f32' | sort | xargs sha256sum)
echo "renders compared: $count files from $(basename "$1") and $(basename "$2"), $differ differ"
[ "$count" -gt 0 ] && [ "$differ" -eq 0 ]
