#!/usr/bin/env bash
# Writes anew the parts of kr7-host's manual page and guide that come from its
# option tables (between the markers that name them), from a build's kr7-host:
#
#   scripts/make-manual.sh [KR7_HOST]   (default: build/kr7-host)
#
# Run it after changing a command's options or their help, and commit the
# result; the host tests fail while either file is not current.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HOST="${1:-$ROOT/build/kr7-host}"

# rewrite FORMAT FILE: through a file beside it, so that a failure leaves it as it was.
rewrite ()
{
    "$HOST" --rewrite-manual "$1" <"$2" >"$2.new"
    mv "$2.new" "$2"
}

rewrite roff "$ROOT/kr7-host/kr7-host.1"
rewrite markdown "$ROOT/docs/kr7-host.md"
