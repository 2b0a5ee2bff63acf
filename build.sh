#!/usr/bin/env bash
# Builds the KR-7 Rerazu VST3 and the kr7-host tool in Release, then
#
#   ./build.sh             installs the bundle into ~/.vst3 (its factory presets into
#                          ~/.vst3/presets/Morvane Rededa/KR-7 Rerazu), the LV2 bundle into
#                          ~/.lv2 and the CLAP plug-ins into ~/.clap, renders a demo through
#                          the installed bundle into out/ and writes pictures of its
#                          editor beside it
#   ./build.sh --package   writes the Debian package out/kr7-rerazu_VERSION_ARCH.deb,
#                          which installs system-wide (the bundle in /usr/lib/vst3,
#                          its presets in /usr/share/vst3/presets, the LV2 bundle in
#                          /usr/lib/lv2, the CLAP plug-ins in /usr/lib/clap)
#   --arch arm64           with either: cross-builds for 64-bit ARM in build-arm64/
#                          (and packages out/kr7-rerazu_VERSION_arm64.deb), and
#                          installs nothing on this machine
#   --arch win64           builds for 64-bit Windows in build-win64/ with MinGW-w64
#                          (on Debian 12 only: JUCE 8 no longer builds with it):
#                          the VST3 bundle, the CLAP module and kr7-host.exe
#                          (render, info, demo and snapshot; no live, which
#                          needs JACK); with --package, an installer
#                          out/kr7-rerazu_VERSION_win64-setup.exe (NSIS) and a
#                          zip of the same files
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/build-trees.sh"

MODE=""
ARCH="$(dpkg --print-architecture)"

usage ()
{
    echo "usage: $0 [--package] [--arch $ARCH|${!CROSS_TOOLCHAINS[*]}]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --package) MODE=--package ;;
        --arch)
            [ $# -ge 2 ] || usage
            ARCH="$2"
            shift
            ;;
        *) usage ;;
    esac
    shift
done

case "$MODE" in
    "") ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" ;;
    --package) ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" ;;
esac
select_architecture "$ARCH" "${CROSS_BUILD_PACKAGES[@]}"
TREE="$ROOT/build$TREE_SUFFIX"

configure_tree "$TREE" -DBUILD_TESTING=OFF "${CROSS_ARGS[@]}"
if [ "$ARCH" = win64 ]; then
    cmake --build "$TREE" --target Kr7Rerazu_VST3 kr7_clap kr7-host
    if [ "$MODE" = --package ]; then
        ensure_packages "${WINDOWS_PACKAGE_PACKAGES[@]}"
        source "$ROOT/scripts/windows-package.sh"
        package_windows "$TREE" "$ROOT/out"
        exit 0
    fi
    echo "Built for Windows x86-64 in $TREE:"
    echo "  $TREE/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"
    echo "  $TREE/clap/KR-7 Rerazu.clap"
    echo "  $TREE/kr7-host.exe"
    exit 0
fi
# kr7_docs: the compressed manual page and changelog that the package holds
cmake --build "$TREE" --target Kr7Rerazu_VST3 kr7_vst3_preset_files kr7_lv2 kr7_lv2_ui kr7_clap kr7_clap_face kr7-host kr7_docs

if [ "$MODE" = --package ]; then
    # CPack installs the build into a staging folder of its own under the build
    # tree's package/.
    (cd "$TREE" && cpack -B "$TREE/package")
    mkdir -p "$ROOT/out"
    for deb in "$TREE"/package/*.deb; do
        mv "$deb" "$ROOT/out/"
        echo "Package: $ROOT/out/$(basename "$deb")"
    done
    exit 0
fi

# Built for another machine: nothing here to install it into or play it on.
if [ -n "$TREE_SUFFIX" ]; then
    echo "Built for $ARCH in $TREE:"
    echo "  $TREE/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"
    echo "  $TREE/lv2/kr7-rerazu.lv2"
    echo "  $TREE/clap/KR-7 Rerazu.clap (and its face, kr7-rerazu-clap-face.so, beside it)"
    echo "  $TREE/kr7-host"
    exit 0
fi

BUNDLE="$ROOT/build/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3"
INSTALL_DIR="$HOME/.vst3"
INSTALLED="$INSTALL_DIR/KR-7 Rerazu.vst3"
mkdir -p "$INSTALL_DIR"
rm -rf "$INSTALLED"
cp -R "$BUNDLE" "$INSTALL_DIR/"
echo "Installed: $INSTALLED"

# The factory presets as VST3 preset files, where Linux hosts look in a user's home
PRESETS_INSTALLED="$INSTALL_DIR/presets/Morvane Rededa/KR-7 Rerazu"
rm -rf "$PRESETS_INSTALLED"
mkdir -p "$PRESETS_INSTALLED"
cp "$ROOT/build/vst3presets/presets/"*.vstpreset "$PRESETS_INSTALLED/"
echo "Installed: $PRESETS_INSTALLED"

# The LV2 plug-ins, where LV2 hosts look in a user's home
LV2_BUNDLE="$ROOT/build/lv2/kr7-rerazu.lv2"
LV2_INSTALLED="$HOME/.lv2/kr7-rerazu.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$LV2_INSTALLED"
cp -R "$LV2_BUNDLE" "$HOME/.lv2/"
echo "Installed: $LV2_INSTALLED"

# The CLAP plug-ins, where CLAP hosts look in a user's home, and their face's
# library beside them, where the module looks for it
mkdir -p "$HOME/.clap"
for file in "KR-7 Rerazu.clap" kr7-rerazu-clap-face.so; do
    rm -f "$HOME/.clap/$file" # a new file, never the one a running host has mapped
    cp "$ROOT/build/clap/$file" "$HOME/.clap/$file"
    echo "Installed: $HOME/.clap/$file"
done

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

# run_with_display COMMAND...: runs COMMAND on the X display, or on a private
# Xvfb server when there is none (a build machine or CI), with a screen large
# enough for the editor at three times its size.
run_with_display ()
{
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run --auto-servernum --server-args="-screen 0 2048x1536x24 -nolisten tcp" "$@"
    fi
}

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
