#!/usr/bin/env bash
# Builds the KR-7 Rerazu VST3 and the kr7-host tool in Release, then
#
#   ./build.sh             installs the bundle into ~/.vst3 and the LV2 bundle into
#                          ~/.lv2, renders a demo through
#                          the installed bundle into out/ and writes pictures of its
#                          editor beside it
#   ./build.sh --package   writes the Debian package out/kr7-rerazu_VERSION_ARCH.deb,
#                          which installs system-wide (the bundle in /usr/lib/vst3,
#                          the LV2 bundle in /usr/lib/lv2)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/ensure-packages.sh"

MODE="${1:-}"

case "$MODE" in
    "") ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" ;;
    --package) ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" ;;
    *)
        echo "usage: $0 [--package]" >&2
        exit 2
        ;;
esac

configure_tree "$ROOT/build" -DBUILD_TESTING=OFF
# kr7_docs: the compressed manual page and changelog that the package holds
cmake --build "$ROOT/build" --target Kr7Rerazu_VST3 kr7_lv2 kr7_lv2_ui kr7-host kr7_docs

if [ "$MODE" = --package ]; then
    # CPack installs the build into a staging folder of its own under build/package.
    (cd "$ROOT/build" && cpack -B "$ROOT/build/package")
    mkdir -p "$ROOT/out"
    for deb in "$ROOT"/build/package/*.deb; do
        mv "$deb" "$ROOT/out/"
        echo "Package: $ROOT/out/$(basename "$deb")"
    done
    exit 0
fi

BUNDLE="$ROOT/build/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"
INSTALL_DIR="$HOME/.vst3"
INSTALLED="$INSTALL_DIR/KR-7 Rerazu.vst3"
mkdir -p "$INSTALL_DIR"
rm -rf "$INSTALLED"
cp -R "$BUNDLE" "$INSTALL_DIR/"
echo "Installed: $INSTALLED"

# The LV2 plug-ins, where LV2 hosts look in a user's home
LV2_BUNDLE="$ROOT/build/lv2/kr7-rerazu.lv2"
LV2_INSTALLED="$HOME/.lv2/kr7-rerazu.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$LV2_INSTALLED"
cp -R "$LV2_BUNDLE" "$HOME/.lv2/"
echo "Installed: $LV2_INSTALLED"

# The plug-in is in place from here on: what follows only shows it off, so a
# failure below is reported beside what did work instead of hiding it.
failures=()

# run_step WHAT COMMAND...: runs COMMAND; if it fails, remembers WHAT with the
# last line COMMAND printed, which says why.
run_step ()
{
    local what="$1" log status=0
    shift
    log="$(mktemp)"
    "$@" 2>&1 | tee "$log" || status=$?
    if [ "$status" -ne 0 ]; then
        failures+=("$what: $(grep -v '^[[:space:]]*$' "$log" | tail -n 1) (exit $status)")
    fi
    rm -f "$log"
}

# The installed bundle, loaded as a DAW loads it, on a synthesised arpeggio.
run_step "demo audio in $ROOT/out" \
    "$ROOT/build/kr7-host" demo "$ROOT/out" --plugin "$INSTALLED"

# The pedal's face, as the installed bundle's editor shows it in a window, at
# the normal size and as a host on a high-resolution screen shows it.
for scale in 1 2; do
    picture="$ROOT/out/kr7-face.png"
    [ "$scale" = 1 ] || picture="$ROOT/out/kr7-face@${scale}x.png"
    run_step "editor picture $picture" \
        run_with_display "$ROOT/build/kr7-host" snapshot "$picture" --scale "$scale" --plugin "$INSTALLED"
done

if [ ${#failures[@]} -ne 0 ]; then
    echo >&2
    echo "The plug-in was built and installed: $INSTALLED" >&2
    echo "kr7-host was built: $ROOT/build/kr7-host" >&2
    echo "These could not be made:" >&2
    printf '  %s\n' "${failures[@]}" >&2
    exit 1
fi
