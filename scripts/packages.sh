# The Debian packages the scripts install, in lists named for what needs them,
# and ensure_packages, which installs those of them that are missing. Sourced
# by .ci/run, scripts/make-figures.sh and scripts/build-trees.sh (so by every
# script that builds). No script names a package but through these lists.

# ensure_packages PACKAGE...: installs the Debian packages named that are not
# installed yet.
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

# What building the plug-in and its tools needs (libsndfile1-dev: kr7-host
# reads and writes its audio files through libsndfile, which brings the codecs;
# libflac-dev: JUCE's build links libFLAC;
# libjack-jackd2-dev: kr7-host live is a JACK client; patch: configure
# mends a header of JUCE's, see cmake/Vst3CommonFix.cmake; lv2-dev: the LV2
# plug-in's headers; dpf-source: CLAP's headers, the same files for every
# architecture, so a cross build takes them from here too).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config ccache juce-modules-source libsndfile1-dev libflac-dev libjack-jackd2-dev patch lv2-dev dpf-source)

# What showing the editor needs on a machine without a desktop: a virtual X
# server (its lettering's typeface is compiled into the plug-in).
DISPLAY_PACKAGES=(xvfb xauth)

# What making the Debian package needs: dpkg-shlibdeps (dpkg-dev) computes its
# dependencies from the binaries, which CPack picks out with file.
PACKAGE_PACKAGES=(dpkg-dev file)

# What building the test programs needs beyond BUILD_PACKAGES: GoogleTest, and
# Xlib, which the window and live tests talk to the X server with.
TEST_BUILD_PACKAGES=(libgtest-dev libx11-dev)

# What running the tests needs beyond those (git and clang-format: the sources'
# layout, each file git tracks as clang-format writes it; xdotool: real mouse
# input on the editor's window; sox: kr7-host render in a pipe between SoX
# commands, and reading back what it writes, and Ogg Vorbis fixtures
# (libsox-fmt-base); lame and mpg123: MP3 fixtures and their decoding by the
# library kr7-host decodes them with; flac: checking the FLAC files it writes;
# the package's tools: the tests build the package and read it; lintian:
# Debian's checks of the package; man-db: the manual page as man reads it;
# jackd2: a JACK server with a dummy sound card for kr7-host live, its question
# about real-time priority left at its default, no; pipewire-jack: pw-jack,
# under which kr7-host live's advice for a missing server differs; systemd:
# systemd-analyze verify, which checks kr7-host live's user unit; the LV2
# plug-in in Debian's own LV2 hosts and checks: lv2_validate (lv2-dev) and the
# sord_validate it runs (sordi), lilv's lv2apply, lv2info, lv2ls and lv2bench
# (lilv-utils), and jalv, a host that plays it through JACK; qtractor: its
# plug-in scanner, qtractor_plugin_scan, which lists the CLAP plug-ins).
TEST_PACKAGES=("${TEST_BUILD_PACKAGES[@]}" git clang-format xdotool sox libsox-fmt-base lame mpg123 flac "${PACKAGE_PACKAGES[@]}" lintian
    man-db jackd2 pipewire-jack systemd lv2-dev sordi lilv-utils jalv qtractor)

# What the AddressSanitizer, UndefinedBehaviorSanitizer and fuzzing build needs
# (./test.sh --sanitize and --fuzz): clang, with the sanitizers' and libFuzzer's
# runtimes (libclang-rt-dev). ThreadSanitizer's build is g++'s, whose runtime
# comes with it.
SANITIZE_PACKAGES=(clang libclang-rt-dev)

# What the benchmarks need beyond BUILD_PACKAGES (libbenchmark-dev: Google
# Benchmark, which their build tree links; benchmarks/run.sh: valgrind's
# callgrind and callgrind_annotate, which count the instructions, and lv2bench
# (lilv-utils); benchmarks/live-xruns.sh: jackd2, the server it plays on;
# benchmarks/render.sh: sox, which it measures against, and time, for each
# command's peak memory).
BENCHMARK_PACKAGES=(libbenchmark-dev valgrind lilv-utils jackd2 sox time)

# What drawing docs/figures/ needs (scripts/make-figures.sh): dot (graphviz),
# and fonts-dejavu-core, the font the figures name.
FIGURE_PACKAGES=(graphviz fonts-dejavu-core)

# What making the Windows installer needs (./build.sh --package --arch win64):
# Debian's NSIS, whose makensis writes it.
WINDOWS_PACKAGE_PACKAGES=(nsis)

# What .ci/run needs before ./test.sh installs the rest: pgrep (procps), which
# tells whether a JACK server is running.
CI_PACKAGES=(procps)

# For each machine the project cross-builds for on this one, by Debian's name
# for it: the cross compiler, and the emulator that runs its programs here
# (see select_architecture in scripts/build-trees.sh).
# For Windows (win64): MinGW-w64's C++ compiler with POSIX threads, Debian's
# zlib for it, Wine (wine64) to run what it builds, and dpkg-dev, whose
# dpkg-source unpacks the source packages of the libraries that the scripts
# cross-build (scripts/mingw-libraries.sh).
declare -A CROSS_TOOL_PACKAGES=([arm64]="crossbuild-essential-arm64 qemu-user"
    [win64]="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev")

# What building for another machine needs for that machine beyond the tools
# (and BUILD_PACKAGES for this one, which bring Debian's JUCE, whose build-time
# helper runs here): the development packages of every library the plug-in and
# its hosts link, installed as ARCH's (libjpeg-dev, libpng-dev, zlib1g-dev:
# Debian's JUCE decodes images with the system's libraries; alsa: JUCE's audio
# devices). Its tests add TEST_BUILD_PACKAGES, as ARCH's too.
CROSS_BUILD_PACKAGES=(libfreetype-dev libfontconfig-dev libjpeg-dev libpng-dev zlib1g-dev libasound2-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libsndfile1-dev libflac-dev libjack-jackd2-dev lv2-dev)
