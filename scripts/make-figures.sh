#!/usr/bin/env bash
# Renders each Graphviz source in docs/figures/ (*.dot) to an SVG beside it,
# installing graphviz first if it is missing. The SVGs are committed with their
# sources, so that the README and the docs show them on the web.
#
#   scripts/make-figures.sh
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/packages.sh"

ensure_packages "${FIGURE_PACKAGES[@]}"

for source in "$ROOT"/docs/figures/*.dot; do
    figure="${source%.dot}.svg"
    dot -Tsvg "$source" -o "$figure"
    echo "Wrote ${figure#"$ROOT/"}"
done
