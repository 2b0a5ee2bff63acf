#!/usr/bin/env bash
# Times kr7-host render on a long recording beside SoX, the command-line chorus
# a user would otherwise reach for, and shows each command's peak memory.
#
#   benchmarks/render.sh [RUNS]
#
# Synthesises a 10-minute stereo 24-bit 48 kHz WAV and runs, RUNS times (default
# 5) and in turn so that the machine's load falls on each alike: kr7-host render,
# kr7-host render --host-bypass, SoX's chorus and SoX's plain copy, both SoX runs
# writing 32-bit float like kr7-host, then kr7-host render and SoX's chorus into
# 24-bit FLAC. Prints the medians, the ratios to SoX's chorus into the same
# format and the peak resident memory, then the time and peak memory of
# kr7-host render on a 60-minute file into WAV and into FLAC. Builds kr7-host in
# build-bench/ (Release).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/build-trees.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${BENCHMARK_PACKAGES[@]}"

configure_tree "$ROOT/build-bench" -DBUILD_TESTING=OFF -DKR7_BUILD_BENCHMARKS=ON
cmake --build "$ROOT/build-bench" --target kr7-host

HOST="$ROOT/build-bench/kr7-host"

# Rendering needs no display, but the plug-in's JUCE message thread opens one
# all the same (":0.0" when DISPLAY is unset), and a display that goes away
# mid-run ends the process. A display that does not exist keeps another
# program's X server out of the timings.
export DISPLAY=unix:4711
RUNS="${1:-5}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

SOX_CHORUS=(chorus 0.5 0.9 20 0.4 0.4 2.25 -s)

# synthesise MINUTES FILE: stereo pink noise, 24-bit, 48 kHz
synthesise ()
{
    sox -n -r 48000 -c 2 -b 24 "$2" synth "$(($1 * 60))" pinknoise vol 0.5
}

# measure NAME COMMAND...: runs COMMAND, adds "wall-seconds peak-KiB cpu-seconds"
# to NAME's record
measure ()
{
    local name="$1"
    shift
    if ! /usr/bin/time -f "%e %M %U %S" -o "$WORK/last" "$@" >/dev/null 2>"$WORK/stderr"; then
        echo "failed: $*" >&2
        cat "$WORK/stderr" "$WORK/last" >&2
        exit 1
    fi
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$WORK/last" >>"$WORK/$name.runs"
}

# median NAME COLUMN: the median of one column of NAME's record
median ()
{
    sort -n -k "$2" "$WORK/$1.runs" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# megabytes KIB: in MB (10^6 bytes), as the goal and file sizes are given
megabytes ()
{
    awk -v kib="$1" 'BEGIN { printf "%.0f", kib * 1024 / 1e6 }'
}

file_megabytes ()
{
    awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", bytes / 1e6 }'
}

IN="$WORK/song.wav"
synthesise 10 "$IN"

NAMES=(kr7 kr7-bypass sox-chorus sox-copy kr7-flac sox-chorus-flac)
declare -A LABELS=(
    [kr7]="\`kr7-host render song.wav out.wav\`"
    [kr7-bypass]="\`kr7-host render song.wav out.wav --host-bypass\`"
    [sox-chorus]="\`sox song.wav -b 32 -e floating-point out.wav ${SOX_CHORUS[*]}\`"
    [sox-copy]="\`sox song.wav -b 32 -e floating-point out.wav\`"
    [kr7-flac]="\`kr7-host render song.wav out.flac\`"
    [sox-chorus-flac]="\`sox song.wav out.flac ${SOX_CHORUS[*]}\`"
)

# Each command beside SoX's chorus into the same format.
declare -A REFERENCES=([kr7]=sox-chorus [kr7-bypass]=sox-chorus [sox-chorus]=sox-chorus [sox-copy]=sox-chorus
                       [kr7-flac]=sox-chorus-flac [sox-chorus-flac]=sox-chorus-flac)

echo "Timing $RUNS runs of each command on $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start" >&2

for ((run = 1; run <= RUNS; ++run)); do
    measure kr7 "$HOST" render "$IN" "$WORK/out.wav"
    measure kr7-bypass "$HOST" render "$IN" "$WORK/out.wav" --host-bypass
    measure sox-chorus sox "$IN" -b 32 -e floating-point "$WORK/out.wav" "${SOX_CHORUS[@]}"
    measure sox-copy sox "$IN" -b 32 -e floating-point "$WORK/out.wav"
    measure kr7-flac "$HOST" render "$IN" "$WORK/out.flac"
    measure sox-chorus-flac sox "$IN" "$WORK/out.flac" "${SOX_CHORUS[@]}"
done

echo
echo "A 10-minute stereo 24-bit 48 kHz WAV ($(file_megabytes "$IN") MB), median of $RUNS runs each:"
echo
echo "| command | wall time (s) | / SoX chorus, same format | CPU time (s) | peak memory (MB) |"
echo "|---|---|---|---|---|"

# ratio NAME: NAME's median time over that of SoX's chorus into the same format
ratio ()
{
    awk -v s="$(median "$1" 1)" -v c="$(median "${REFERENCES[$1]}" 1)" 'BEGIN { printf "%.2f", s / c }'
}

for name in "${NAMES[@]}"; do
    echo "| ${LABELS[$name]} | $(median "$name" 1) | $(ratio "$name") | $(median "$name" 3) | $(megabytes "$(median "$name" 2)") |"
done

rm -f "$IN" "$WORK/out.wav" "$WORK/out.flac"
LONG="$WORK/hour.wav"
synthesise 60 "$LONG"

for extension in wav flac; do
    measure "kr7-hour-$extension" "$HOST" render "$LONG" "$WORK/out.$extension"
    rm -f "$WORK/out.$extension"
    read -r HOUR_SECONDS HOUR_KIB HOUR_CPU <"$WORK/kr7-hour-$extension.runs"
    echo "| \`kr7-host render\` of a 60-minute file ($(file_megabytes "$LONG") MB) into .$extension, one run | $HOUR_SECONDS | | $HOUR_CPU | $(megabytes "$HOUR_KIB") |"
done

RATIO="$(ratio kr7)"
FLAC_RATIO="$(ratio kr7-flac)"
PEAK="$(megabytes "$(awk '$2 > peak { peak = $2 } END { print peak }' "$WORK"/kr7.runs "$WORK"/kr7-flac.runs "$WORK"/kr7-hour-*.runs)")"
verdict ()
{
    awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal) ? "met" : "missed" }'
}

echo
echo "kr7-host render / SoX chorus: $RATIO (goal <= 1.0: $(verdict "$RATIO" 1.0))"
echo "kr7-host render / SoX chorus into FLAC: $FLAC_RATIO (goal <= 1.0: $(verdict "$FLAC_RATIO" 1.0))"
echo "kr7-host render peak memory, 10 and 60 minutes, WAV and FLAC: at most $PEAK MB (goal <= 64 MB: $(verdict "$PEAK" 64))"
