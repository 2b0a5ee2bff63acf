#!/usr/bin/env bash
# Builds the KR-7 Rerazu VST3 and the kr7-host tool in Release, installs the
# bundle into ~/.vst3, renders a demo through the installed bundle into out/ and
# writes a picture of its editor beside it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/tools/ensure-packages.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}"

configure_tree "$ROOT/build" -DBUILD_TESTING=OFF
cmake --build "$ROOT/build" --target Kr7Rerazu_VST3 kr7-host

BUNDLE="$ROOT/build/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"
INSTALL_DIR="$HOME/.vst3"
mkdir -p "$INSTALL_DIR"
rm -rf "$INSTALL_DIR/KR-7 Rerazu.vst3"
cp -R "$BUNDLE" "$INSTALL_DIR/"
echo "Installed: $INSTALL_DIR/KR-7 Rerazu.vst3"

# The installed bundle, loaded as a DAW loads it, on a synthesised arpeggio.
"$ROOT/build/kr7-host" demo "$ROOT/out" --plugin "$INSTALL_DIR/KR-7 Rerazu.vst3"

# The pedal's face, as the installed bundle's editor shows it in a window.
run_with_display "$ROOT/build/kr7-host" snapshot "$ROOT/out/kr7-face.png" --plugin "$INSTALL_DIR/KR-7 Rerazu.vst3"
