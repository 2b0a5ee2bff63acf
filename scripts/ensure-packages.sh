# Sourced by build.sh and test.sh: installs the Debian packages named in the
# arguments that are not installed yet.
ensure_packages ()
{
    local missing=()
    local package

    # A package counts for the architecture it is wanted for (NAME:ARCH, or
    # this machine's), or for all: multiarch may have another one's copy.
    local native arch
    native="$(dpkg --print-architecture)"

    for package in "$@"; do
        arch="$native"
        [[ "$package" == *:* ]] && arch="${package##*:}"
        if ! dpkg-query -W -f='${Status} ${Architecture}\n' "${package%%:*}" 2>/dev/null | grep -Eqx "install ok installed ($arch|all)"; then
            missing+=("$package")
        fi
    done

    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"

    # Another apt-get (a second build, the system's own updates) may hold
    # dpkg's lock for a while: wait for it instead of failing.
    local apt=(apt-get -o DPkg::Lock::Timeout=900)

    if [ "$(id -u)" -eq 0 ]; then
        "${apt[@]}" update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "${apt[@]}" update -qq && sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Please install the missing packages first:" >&2
        echo "  apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# What building the plug-in and its tools needs (libflac-dev, libvorbis-dev,
# libmpg123-dev: kr7-host reads FLAC, Ogg Vorbis and MP3 files; libjack-jackd2-dev: kr7-host live is a JACK client; patch: configure
# mends a header of JUCE's, see cmake/Vst3CommonFix.cmake; lv2-dev: the LV2
# plug-in's headers).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config ccache juce-modules-source libflac-dev libvorbis-dev libmpg123-dev libjack-jackd2-dev patch lv2-dev)

# What showing the editor needs on a machine without a desktop: a virtual X
# server (its lettering's typeface is compiled into the plug-in).
DISPLAY_PACKAGES=(xvfb xauth)

# What making the Debian package needs: dpkg-shlibdeps (dpkg-dev) computes its
# dependencies from the binaries, which CPack picks out with file.
PACKAGE_PACKAGES=(dpkg-dev file)

# What the tests need beyond those (clang-format: the sources' layout; xdotool:
# real mouse input on the editor's window; sox: kr7-host render in a pipe
# between SoX commands, and reading back what it writes, and Ogg Vorbis
# fixtures (libsox-fmt-base); lame and mpg123: MP3 fixtures and their decoding
# by the library kr7-host decodes them with; flac: checking the FLAC files it
# writes; the package's tools: the tests build the package and read it;
# lintian: Debian's checks of the package; man-db: the manual page as man reads
# it; jackd2: a JACK server with a dummy sound card for kr7-host live, its
# question about real-time priority left at its default, no; pipewire-jack:
# pw-jack, under which kr7-host live's advice for a missing server differs;
# systemd: systemd-analyze verify, which checks kr7-host live's user unit; the
# LV2 plug-in in Debian's own LV2 hosts and checks: lv2_validate (lv2-dev) and
# the sord_validate it runs (sordi), lilv's lv2apply, lv2info, lv2ls and
# lv2bench (lilv-utils), and jalv, a host that plays it through JACK).
TEST_PACKAGES=(clang-format libgtest-dev libx11-dev xdotool sox libsox-fmt-base lame mpg123 flac "${PACKAGE_PACKAGES[@]}" lintian man-db jackd2
    pipewire-jack systemd lv2-dev sordi lilv-utils jalv)

# The machines the project cross-builds for on this one, by Debian's name for
# each: the toolchain file in cmake/toolchains/ and what building for it needs
# beyond BUILD_PACKAGES (which bring Debian's JUCE, whose build-time helper runs
# here): the cross compiler, the emulator that runs its programs here, and the
# :ARCH development packages of every library the plug-in, its hosts and its
# tests link (libjpeg-dev, libpng-dev, zlib1g-dev: Debian's JUCE decodes
# images with the system's libraries; alsa: JUCE's audio devices).
declare -A CROSS_TOOLCHAINS=([arm64]=aarch64-linux-gnu)
CROSS_BUILD_PACKAGES=(libfreetype-dev libfontconfig-dev libjpeg-dev libpng-dev zlib1g-dev libasound2-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libflac-dev libvorbis-dev libmpg123-dev libjack-jackd2-dev lv2-dev)
CROSS_TEST_PACKAGES=(libgtest-dev)

# cross_packages ARCH LIST...: the packages of the lists for ARCH, as apt names them (NAME:ARCH).
cross_packages ()
{
    local arch="$1" package
    shift
    for package in "$@"; do
        printf '%s:%s\n' "$package" "$arch"
    done
}

# select_architecture ARCH: sets TREE_SUFFIX (the build trees' names end in it)
# and CROSS_ARGS (the configure arguments) for ARCH, this machine's own
# architecture or one it cross-builds for; for the latter, adds ARCH to dpkg's
# architectures (multiarch) and installs the cross compiler and emulator, and
# the ARCH packages of the lists named after it.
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

    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture "$arch"; else sudo dpkg --add-architecture "$arch"; fi
    fi

    local packages
    mapfile -t packages < <(cross_packages "$arch" "$@")
    ensure_packages "crossbuild-essential-$arch" qemu-user "${packages[@]}"
    TREE_SUFFIX="-$arch"
    CROSS_ARGS=("-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchains/${CROSS_TOOLCHAINS[$arch]}.cmake")
}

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
