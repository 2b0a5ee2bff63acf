#!/usr/bin/env python3
"""Writes the state fuzzer's seed corpus: saved-state blocks valid and broken."""
import pathlib
import struct
import sys

MAGIC = 0x21324356


def wrap(xml: bytes, length=None) -> bytes:
    """The plug-in's saved-state layout: magic, length, XML text, a zero byte."""
    return struct.pack("<II", MAGIC, len(xml) if length is None else length) + xml + b"\0"


def params(rate="0.35", depth="0.5", bypass="0.0", root="PARAMS", extra=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?> <{root}>'
            f'<PARAM id="rate" value="{rate}"/><PARAM id="depth" value="{depth}"/>'
            f'<PARAM id="bypass" value="{bypass}"/>{extra}</{root}>').encode()


def seeds():
    valid = wrap(params("0.8", "0.25", "1.0"))
    yield "valid", valid
    yield "valid-defaults", wrap(params())
    yield "valid-missing-entries", wrap(b'<PARAMS><PARAM id="depth" value="0.1"/></PARAMS>')
    yield "valid-unknown-id", wrap(params(extra='<PARAM id="mix" value="0.3"/>'))
    yield "empty", b""
    yield "header-only", valid[:8]
    yield "truncated", valid[: len(valid) // 2]
    yield "length-oversized", wrap(params(), length=0x7FFFFFFF)
    yield "length-negative", wrap(params(), length=0xFFFFFFFF)
    yield "length-zero", wrap(params(), length=0)
    yield "wrong-magic", b"XC2!" + valid[4:]
    yield "root-other", wrap(params(root="OTHER"))
    yield "root-lowercase", wrap(params(root="params"))
    yield "huge-xml", wrap(params(extra='<PARAM id="x" value="1"/>' * 2000))
    yield "deep-xml", wrap(b"<PARAMS>" + b"<a>" * 5000 + b"</a>" * 5000 + b"</PARAMS>")
    yield "out-of-range", wrap(params("7.5", "-3", "2"))
    yield "nan-text", wrap(params("nan", "inf", "-inf"))
    yield "not-a-number", wrap(params("fast", "", "yes"))
    yield "bad-xml", wrap(b"<PARAMS><PARAM id=\"rate\" value=\"0.2\"")
    yield "broken-utf8-at-end", wrap(params() + b"\xf0")
    yield "instruction-inside-element", wrap(b'<PARAMS><PARAM id="rate" value="0.5"/>text<?pi x?>more</PARAMS>')
    yield "binary-noise", bytes((i * 97 + 13) % 256 for i in range(512))


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "corpus")
    out.mkdir(parents=True, exist_ok=True)
    for name, data in seeds():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
