#!/usr/bin/env bash
# Writes the reader fuzzer's seed corpus beside this script (reader-corpus/,
# each name beginning with its format): small files as SoX, FLAC and LAME write
# them, in each encoding and width, and some kr7-host refuses, plus hand-made
# edge cases. Rerun it to remake them; seeds added by hand (faults found) have
# "crash-" or "found-" after the format in their names and are kept.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

FORMATS=(wav aiff flac vorbis mp3 w64 caf opus)
mkdir -p "$HERE/reader-corpus"
find "$HERE/reader-corpus" -type f ! -name '*-crash-*' ! -name '*-found-*' -delete

for format in "${FORMATS[@]}"; do
    mkdir -p "$SCRATCH/$format-corpus"
done

# tone SECONDS CHANNELS RATE: a short chord, for SoX to write in any format.
tone () { echo -n "-r $3 -c $2 -n" ; }
synth () { sox -q $(tone "$@") "${@:4}" synth "$1" sine 440 sine 660 vol 0.5; }

# Integers of each width, in WAV and AIFF (SoX's 24-bit WAV is an extensible one).
for format in wav aiff; do
    synth 0.01 1 8000 -b 8 "$SCRATCH/$format-corpus/pcm-8bit-mono.$format"
    synth 0.01 2 8000 -b 16 "$SCRATCH/$format-corpus/pcm-16bit-stereo.$format"
    synth 0.01 2 8000 -b 24 "$SCRATCH/$format-corpus/pcm-24bit-stereo.$format"
    synth 0.01 1 8000 -b 32 "$SCRATCH/$format-corpus/pcm-32bit-mono.$format"
done

# WAV and RF64.
W="$SCRATCH/wav-corpus"
synth 0.01 2 8000 -b 32 -e floating-point "$W/float-32bit-stereo.wav"
synth 0.01 1 8000 -b 64 -e floating-point "$W/float-64bit-mono.wav"
synth 0.01 1 8000 -e a-law "$W/a-law.wav"
synth 0.01 1 8000 -e ima-adpcm "$W/ima-adpcm.wav"
synth 0.01 1 8000 -b 16 -t wav - | cat > "$W/open-length-from-a-pipe.wav"
python3 - "$W" <<'PY'
import pathlib, struct, sys
folder = pathlib.Path(sys.argv[1])
pcm = (folder / "pcm-16bit-stereo.wav").read_bytes()
fmt = pcm.index(b"fmt ")
def patched(name, offset, value, size):
    data = bytearray(pcm)
    data[fmt + 8 + offset:fmt + 8 + offset + size] = value.to_bytes(size, "little")
    (folder / name).write_bytes(bytes(data))
patched("pcm-12bit.wav", 14, 12, 2)
patched("float-16bit.wav", 0, 3, 2)
patched("rate-4294967295.wav", 4, 0xffffffff, 4)
patched("no-channels.wav", 2, 0, 2)
(folder / "cut-mid-sample.wav").write_bytes(pcm[:len(pcm) - 3])
(folder / "header-only.wav").write_bytes(pcm[:pcm.index(b"data") + 8])
# A chunk of another kind before the format, with an odd size and its pad byte.
riff = pcm[12:]
(folder / "odd-chunk-first.wav").write_bytes(b"RIFF" + struct.pack("<I", len(riff) + 4 + 14) + b"WAVE" + b"LIST" + struct.pack("<I", 5) + b"INFOx\0" + riff)
# RF64, the data size in ds64, as a writer of 4 GiB and more writes it.
samples = pcm[pcm.index(b"data") + 8:]
fmt_chunk = pcm[fmt:fmt + 8 + 16]
body = b"WAVE" + b"ds64" + struct.pack("<IqqqI", 28, 0, len(samples), 0, 0) + fmt_chunk + b"data" + struct.pack("<I", 0xffffffff) + samples
(folder / "rf64.wav").write_bytes(b"RF64" + struct.pack("<I", 0xffffffff) + body)
PY

# AIFF and AIFF-C.
A="$SCRATCH/aiff-corpus"
synth 0.01 2 8000 -b 32 -e floating-point "$A/float-32bit-stereo.aifc"
synth 0.01 1 8000 -b 16 "$A/none-16bit-mono.aifc"
python3 - "$A" <<'PY'
import pathlib, sys
folder = pathlib.Path(sys.argv[1])
aiff = (folder / "pcm-16bit-stereo.aiff").read_bytes()
comm = aiff.index(b"COMM")
data = bytearray(aiff); data[comm + 14:comm + 16] = (12).to_bytes(2, "big")
(folder / "pcm-12bit.aiff").write_bytes(bytes(data))
(folder / "cut-mid-sample.aiff").write_bytes(aiff[:len(aiff) - 3])
PY

# FLAC.
F="$SCRATCH/flac-corpus"
synth 0.02 1 8000 -b 16 "$SCRATCH/mono16.wav"
synth 0.02 2 8000 -b 24 "$SCRATCH/stereo24.wav"
flac --silent --no-padding -o "$F/16bit-mono.flac" "$SCRATCH/mono16.wav"
flac --silent --no-padding -o "$F/24bit-stereo.flac" "$SCRATCH/stereo24.wav"
flac --silent --no-padding --blocksize=16 --lax -o "$F/small-blocks.flac" "$SCRATCH/mono16.wav"
flac --silent --no-padding -o - "$SCRATCH/mono16.wav" < /dev/null | cat > "$F/from-a-pipe.flac"
python3 - "$F" <<'PY'
import pathlib, sys
folder = pathlib.Path(sys.argv[1])
flac = (folder / "24bit-stereo.flac").read_bytes()
(folder / "cut-in-half.flac").write_bytes(flac[:len(flac) // 2])
(folder / "id3-tagged.flac").write_bytes(b"ID3\x03\x00\x00\x00\x00\x00\x04tag!" + (folder / "16bit-mono.flac").read_bytes())
PY

# Ogg Vorbis (and Ogg FLAC, which is refused).
V="$SCRATCH/vorbis-corpus"
synth 0.05 1 8000 -C -1 "$V/mono-low.ogg"
synth 0.05 2 8000 -C 0 "$V/stereo.ogg"
flac --silent --no-padding --ogg -o "$V/ogg-flac.ogg" "$SCRATCH/mono16.wav"
python3 - "$V" <<'PY'
import pathlib, sys
folder = pathlib.Path(sys.argv[1])
ogg = (folder / "stereo.ogg").read_bytes()
(folder / "cut-in-half.ogg").write_bytes(ogg[:len(ogg) // 2])
# Two links one after the other, as a chained stream.
(folder / "chained.ogg").write_bytes((folder / "mono-low.ogg").read_bytes() + (folder / "mono-low.ogg").read_bytes())
PY

# MP3, with and without LAME's Info frame and an ID3 tag.
M="$SCRATCH/mp3-corpus"
synth 0.05 1 8000 -b 16 "$SCRATCH/mono8k.wav"
synth 0.05 2 8000 -b 16 "$SCRATCH/stereo8k.wav"
lame --quiet -b 8 "$SCRATCH/mono8k.wav" "$M/mono-mpeg25.mp3"
lame --quiet -b 16 "$SCRATCH/stereo8k.wav" "$M/stereo-mpeg25.mp3"
lame --quiet -b 8 -t "$SCRATCH/mono8k.wav" "$M/no-info-frame.mp3"
lame --quiet -b 8 --add-id3v2 --tt seed "$SCRATCH/mono8k.wav" "$M/id3-tagged.mp3"
lame --quiet -b 32 --resample 32 "$SCRATCH/mono8k.wav" "$M/mpeg1-32k.mp3"
python3 - "$M" <<'PY'
import pathlib, sys
folder = pathlib.Path(sys.argv[1])
mp3 = (folder / "stereo-mpeg25.mp3").read_bytes()
(folder / "cut-in-half.mp3").write_bytes(mp3[:len(mp3) // 2])
PY

# W64 and CAF as SoX writes them; Ogg Opus, which SoX does not write, as
# kr7-host writes it (the one in build/, passing its input through).
synth 0.01 2 8000 -b 16 "$SCRATCH/w64-corpus/pcm-16bit-stereo.w64"
synth 0.01 1 8000 -b 32 -e floating-point "$SCRATCH/caf-corpus/float-32bit-mono.caf"
"$HERE/../../build/kr7-host" render "$SCRATCH/wav-corpus/pcm-16bit-stereo.wav" "$SCRATCH/opus-corpus/stereo.opus" --host-bypass >/dev/null

# One folder for the one fuzzer, each seed named for its format.
for format in "${FORMATS[@]}"; do
    for seed in "$SCRATCH/$format-corpus"/*; do
        mv "$seed" "$HERE/reader-corpus/$format-$(basename "$seed")"
    done
done
du -sh "$HERE/reader-corpus"
