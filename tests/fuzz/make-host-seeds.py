#!/usr/bin/env python3
"""Writes the host fuzzer's seed corpus: scripts of what a hostile host may do.

The format is the one tests/fuzz/HostFuzzer.cpp reads: an action byte, then the
action's operands, little-endian. A value byte below the number of specials
picks a special value; the rates and floats below are those lists' indices.
"""
import pathlib
import struct
import sys

PREPARE, PROCESS, SET_RAW, SET_PARAMETER, LOAD_STATE, SAVE_AND_RESTORE, RESET_OR_RELEASE, TOGGLE_EDITOR = range(8)
SILENCE, NOISE, SUBNORMAL, HUGE, NON_FINITE, SCRIPTED = range(6)
RATE, DEPTH, BYPASS = range(3)

# Indices into the fuzzer's lists of special values.
NAN, INF, MINUS_INF, ZERO, MINUS_ZERO, DENORM_MIN, SUBNORMAL_FLOAT, FLOAT_MAX, MINUS_FLOAT_MAX, \
    BIG, MINUS_BIG, DEFAULT_RATE, HALF, ONE, TWO, MINUS_ONE = range(16)
SAMPLE_RATES = {44100: 0, 48000: 1, 96000: 2, 192000: 3, 768000: 4, 400: 5, 1: 6, "0": 7, "-0": 8, -48000: 9,
                "nan": 10, "inf": 11, "-inf": 12, 1e-40: 13, 1e-50: 14, "denorm_min": 15, 1.2e-38: 16,
                1e7: 17, 5.0000001e8: 18, 7.2e10: 19, 1e300: 20, "max": 21}


def prepare(rate, block=512):
    return bytes([PREPARE, SAMPLE_RATES[rate]]) + struct.pack("<H", block)


def process(channels=2, samples=512, content=NOISE, seed=1, in_place=True, scripted=()):
    head = bytes([PROCESS, channels]) + struct.pack("<HBI", samples, content, seed)
    values = b"".join(bytes([v]) for v in scripted)
    return head + values + bytes([0 if in_place else 1])


def set_raw(parameter, value):
    return bytes([SET_RAW, parameter, value])


def set_parameter(parameter, value):
    return bytes([SET_PARAMETER, parameter, value])


def load_state(data: bytes):
    return bytes([LOAD_STATE]) + struct.pack("<H", len(data)) + data


def seeds():
    yield "nan-rate-then-finite", (prepare(48000) + process() + set_parameter(RATE, NAN)
                                   + process(seed=2) + process(seed=3) + set_parameter(RATE, HALF)
                                   + process(seed=4) + process(seed=5))
    yield "non-finite-raw-values", (prepare(44100) + set_raw(DEPTH, NAN) + process() + set_raw(DEPTH, INF)
                                    + process(seed=2) + set_raw(RATE, MINUS_INF) + set_raw(BYPASS, NAN)
                                    + process(seed=3) + set_raw(DEPTH, HALF) + process(seed=4))
    yield "out-of-range-raw-values", (prepare(48000) + set_raw(RATE, BIG) + set_raw(DEPTH, MINUS_BIG) + process()
                                      + set_raw(DEPTH, FLOAT_MAX) + process(seed=2, samples=4096)
                                      + set_raw(RATE, MINUS_ONE) + set_raw(DEPTH, TWO) + process(seed=3))
    yield "nonsense-sample-rates", b"".join(prepare(rate) + process(samples=300, seed=i)
                                            for i, rate in enumerate(["0", "-0", -48000, "nan", "inf", "-inf", 1e-40,
                                                                      1e-50, "denorm_min", 5.0000001e8, 7.2e10,
                                                                      1e300, "max"]))
    yield "extreme-but-usable-sample-rates", (prepare(1.2e-38) + process(samples=4096) + prepare(1)
                                              + process(seed=2) + prepare(1e7) + process(seed=3))
    yield "huge-samples", (prepare(48000) + process(samples=4096, content=HUGE)
                           + process(samples=4096, content=HUGE, seed=2) + process(content=NOISE, seed=3))
    yield "scripted-samples", process(channels=1, samples=8, content=SCRIPTED,
                                      scripted=[FLOAT_MAX, MINUS_FLOAT_MAX, FLOAT_MAX, SUBNORMAL_FLOAT,
                                                DENORM_MIN, MINUS_ZERO, NAN, INF])
    yield "many-channels-without-prepare", (process(channels=8, samples=4096) + process(channels=0, samples=64)
                                            + process(channels=3, samples=0) + prepare(96000)
                                            + process(channels=1, content=NON_FINITE, in_place=False))
    yield "editor-sees-non-finite-values", (bytes([TOGGLE_EDITOR]) + set_parameter(RATE, NAN)
                                            + bytes([TOGGLE_EDITOR, 0]) + set_raw(DEPTH, INF)
                                            + set_raw(BYPASS, NAN) + bytes([TOGGLE_EDITOR, 0])
                                            + bytes([TOGGLE_EDITOR, 1]))
    yield "state-after-nan", (set_parameter(DEPTH, NAN) + bytes([SAVE_AND_RESTORE]) + prepare(48000) + process()
                              + load_state(struct.pack("<II", 0x21324356, 10) + b"<PARAMS/>\0") + bytes([RESET_OR_RELEASE, 1])
                              + process(seed=2))


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "host-corpus")
    out.mkdir(parents=True, exist_ok=True)
    for name, data in seeds():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
