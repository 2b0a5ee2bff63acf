#!/usr/bin/env bash
# Plays the pedal live for a minute (or the seconds given) on a JACK server of
# its own with the dummy driver, 48 kHz and 64-frame periods, and reports the
# xruns that kr7-host live counted, the server's own complaints, and the
# longest time the pedal took over one period. Exits 1 if there were xruns.
#
#   benchmarks/live-xruns.sh [SECONDS]
#
# The dummy driver keeps time with a timer: on a busy machine it wakes late
# now and then and counts that as an xrun whoever is playing, so the longest
# period's work tells whether the pedal had any part in them. It runs with
# real-time scheduling where the machine allows it, as a musician's would.
# Builds kr7-host in build-bench/ (Release).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/build-trees.sh"

SECONDS_TO_PLAY="${1:-60}"
PERIOD=64

ensure_packages "${BUILD_PACKAGES[@]}" "${BENCHMARK_PACKAGES[@]}"

configure_tree "$ROOT/build-bench" -DBUILD_TESTING=OFF -DKR7_BUILD_BENCHMARKS=ON
cmake --build "$ROOT/build-bench" --target kr7-host

HOST="$ROOT/build-bench/kr7-host"

WORK="$(mktemp -d)"
SERVER="kr7-xruns-$$"
JACKD_PID=""
HOST_PID=""

cleanup ()
{
    [ -n "$HOST_PID" ] && kill -TERM "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
    # SIGTERM, never SIGKILL: a killed jackd keeps its place in JACK's registry of servers.
    [ -n "$JACKD_PID" ] && kill -TERM "$JACKD_PID" 2>/dev/null && wait "$JACKD_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# wait_for DESCRIPTION SECONDS COMMAND...: runs COMMAND until it succeeds, or fails after SECONDS.
wait_for ()
{
    local what="$1" limit="$2"
    shift 2
    for _ in $(seq $((limit * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "$what did not happen within $limit s" >&2
    return 1
}

jackd --realtime --name "$SERVER" -d dummy --rate 48000 --period "$PERIOD" >"$WORK/jackd.log" 2>&1 &
JACKD_PID=$!
export JACK_DEFAULT_SERVER="$SERVER"
wait_for "jackd starting" 30 jack_lsp

if grep -q "Cannot use real-time scheduling\|Cannot lock down" "$WORK/jackd.log"; then
    scheduling="without real-time scheduling (not allowed here)"
else
    scheduling="with real-time scheduling"
fi

# The audio path is the same without the window. A display that does not exist
# keeps JUCE off any X server (it tries ":0.0" when DISPLAY is unset), whose
# going away would end the run.
DISPLAY=unix:4711 "$HOST" live --no-editor >"$WORK/live.log" 2>&1 &
HOST_PID=$!
wait_for "kr7-host live starting" 60 grep -q "Playing" "$WORK/live.log"

before="$(grep -c "XRun" "$WORK/jackd.log" || true)"
sleep "$SECONDS_TO_PLAY"
kill -INT "$HOST_PID"
wait "$HOST_PID"
HOST_PID=""
during="$(( $(grep -c "XRun" "$WORK/jackd.log" || true) - before ))"

summary="$(grep "^Stopped after" "$WORK/live.log")"
xruns="$(sed -E 's/^Stopped after [0-9.]+ s: ([0-9]+) xruns?;.*/\1/' <<<"$summary")" # "1 xrun", "2 xruns"

echo "kr7-host live on JACK's dummy driver, 48000 Hz, periods of $PERIOD frames, $scheduling"
echo "  $summary"
echo "  the server's own xrun reports while the pedal played: $during"

if [ "$xruns" -eq 0 ]; then
    echo "live xruns: none in $SECONDS_TO_PLAY s"
else
    echo "live xruns: $xruns in $SECONDS_TO_PLAY s (compare the pedal's longest period with the period: when it is far shorter, the server woke late)"
    exit 1
fi
