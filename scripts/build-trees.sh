# How the scripts that build configure their build trees: for this machine or
# one it cross-builds for (select_architecture), each tree once
# (configure_tree), with ccache shared between clones. Sourced by build.sh,
# test.sh and the benchmarks, after they set ROOT to the clone; sources the
# package lists and ensure_packages (scripts/packages.sh).
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/mingw-libraries.sh"

# The machines the project cross-builds for on this one, by Debian's name for
# each: the toolchain file in cmake/toolchains/. What building for each needs
# is in scripts/packages.sh (CROSS_TOOL_PACKAGES, CROSS_BUILD_PACKAGES).
declare -A CROSS_TOOLCHAINS=([arm64]=aarch64-linux-gnu [win64]=x86_64-w64-mingw32)

# Where the libraries cross-built for Windows are kept between runs and clones
MINGW_PREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/kr7-rerazu/mingw-w64-x86-64"

# cross_packages ARCH LIST...: the packages of the lists for ARCH, as apt names them (NAME:ARCH).
cross_packages ()
{
    local arch="$1" package
    shift
    for package in "$@"; do
        printf '%s:%s\n' "$package" "$arch"
    done
}

# select_architecture ARCH LIST...: sets TREE_SUFFIX (the build trees' names
# end in it) and CROSS_ARGS (the configure arguments) for ARCH, this machine's
# own architecture or one it cross-builds for; for the latter, adds ARCH to
# dpkg's architectures (multiarch) and installs the cross compiler and emulator
# (CROSS_TOOL_PACKAGES), and the ARCH packages of the lists named after it.
select_architecture ()
{
    local arch="$1"
    shift
    TREE_SUFFIX="" CROSS_ARGS=()
    [ "$arch" = "$(dpkg --print-architecture)" ] && return 0

    if [ -z "${CROSS_TOOLCHAINS[$arch]:-}" ]; then
        echo "no cross build for $arch here: $(dpkg --print-architecture) or ${!CROSS_TOOLCHAINS[*]}" >&2
        exit 2
    fi

    if [ "$arch" = win64 ]; then
        select_windows
        return 0
    fi

    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture "$arch"; else sudo dpkg --add-architecture "$arch"; fi
    fi

    local tools packages
    read -r -a tools <<<"${CROSS_TOOL_PACKAGES[$arch]}"
    mapfile -t packages < <(cross_packages "$arch" "$@")
    ensure_packages "${tools[@]}" "${packages[@]}"
    TREE_SUFFIX="-$arch"
    CROSS_ARGS=("-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchains/${CROSS_TOOLCHAINS[$arch]}.cmake")
}

# select_windows: what select_architecture does for win64, a Windows build
# with MinGW-w64, whose libraries are no Debian architecture's packages: the
# cross compiler, Wine and Debian's MinGW zlib, and libpng and libjpeg-turbo
# cross-built by the scripts.
select_windows ()
{
    # JUCE 8 (Debian 13's) no longer builds with MinGW; Debian 12's JUCE 7 does.
    if [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" != 12 ]; then
        echo "--arch win64 builds on Debian 12 only: its JUCE 7 builds with MinGW, which JUCE 8 (Debian 13's) no longer supports" >&2
        exit 2
    fi
    local tools
    read -r -a tools <<<"${CROSS_TOOL_PACKAGES[win64]}"
    ensure_packages "${tools[@]}"
    mingw_libraries "$MINGW_PREFIX" "$ROOT/cmake/toolchains/${CROSS_TOOLCHAINS[win64]}.cmake"
    TREE_SUFFIX="-win64"
    CROSS_ARGS=("-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchains/${CROSS_TOOLCHAINS[win64]}.cmake" "-DKR7_MINGW_PREFIX=$MINGW_PREFIX")
}

# Compiles of JUCE's modules are the same in every clone and build tree: let
# ccache see paths relative to the clone so that they hit its cache.
export CCACHE_BASEDIR="$ROOT"

# configure_tree DIR [CMAKE ARGS...]: configures DIR once; later runs reuse it.
configure_tree ()
{
    local dir="$1"
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    else
        cmake "$dir" "$@" >/dev/null
    fi
}
