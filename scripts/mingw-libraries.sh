# The libraries a Windows build (MinGW-w64) needs beyond MinGW's own: those
# Debian's JUCE leaves to the system (it turns its bundled zlib, libpng and
# libjpeg off), and kr7-host's libsndfile with the codecs it brings on Linux.
# zlib is Debian's libz-mingw-w64-dev; the others have no MinGW package, so
# mingw_libraries cross-builds them, static, from Debian's own source packages.
# Sourced by scripts/build-trees.sh.

# The versions built, Debian's source package names; a prefix is reused while
# its stamp names the same sources and this file is unchanged.
MINGW_SOURCE_PACKAGES=(libpng1.6 libjpeg-turbo libogg libvorbis flac opus mpg123 lame libsndfile)

# apt_private TOOL DIR ARGUMENTS...: apt-get or apt-cache with its lists, cache and sources in DIR,
# the source entries of this machine's Debian archives (deb-src for each deb),
# so that the machine's own apt setup, lists and cache stay untouched.
apt_private ()
{
    local tool="$1" dir="$2"
    shift 2
    "$tool" -q -o Dir::State="$dir" -o Dir::State::Lists="$dir/lists" -o Dir::State::status="$dir/status" \
        -o Dir::Cache="$dir/cache" -o Dir::Etc::SourceList="$dir/sources.list" \
        -o Dir::Etc::SourceParts="$dir/sources.list.d" -o APT::Sandbox::User=root "$@"
}

# apt_private_setup DIR: DIR's sources, from /etc/apt's Debian entries.
apt_private_setup ()
{
    local dir="$1" file
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d"
    touch "$dir/status"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list 2>/dev/null >"$dir/sources.list" || true
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$file" >"$dir/sources.list.d/$(basename "$file")"
    done
    for file in /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        sed -n 's/^deb /deb-src /p' "$file" >"$dir/sources.list.d/$(basename "$file")"
    done
}

# mingw_libraries PREFIX TOOLCHAIN: the libraries above for Windows
# x86-64, static, in PREFIX (its include/ and lib/), built with the CMake
# toolchain file TOOLCHAIN from the source packages of this machine's Debian
# release; once, then reused.
mingw_libraries ()
{
    local prefix="$1" toolchain="$2" work stamp versions
    work="$prefix.work"
    stamp="$prefix/sources"
    mkdir -p "$work"
    apt_private_setup "$work/apt"
    apt_private apt-get "$work/apt" update -qq
    versions="$(for package in "${MINGW_SOURCE_PACKAGES[@]}"; do
        apt_private apt-cache "$work/apt" showsrc --only-source "$package" | sed -n 's/^Version: //p' | sort -V | tail -n 1 | sed "s/^/$package /"
    done; sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$versions" ]; then
        return 0
    fi

    echo "Cross-building ${MINGW_SOURCE_PACKAGES[*]} for Windows from Debian's source packages into $prefix"
    rm -rf "$prefix" "$work/src"
    mkdir -p "$work/src"
    (cd "$work/src" && apt_private apt-get "$work/apt" source -qq "${MINGW_SOURCE_PACKAGES[@]}" >/dev/null)

    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DCMAKE_INSTALL_PREFIX=$prefix"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev)
    cmake -S "$work"/src/libpng1.6-*/ -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF >/dev/null
    cmake --build "$work/png" --target install >/dev/null
    # No SIMD: it would need NASM, and JUCE only loads small pictures.
    cmake -S "$work"/src/libjpeg-turbo-*/ -B "$work/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$work/jpeg" --target install >/dev/null
    # JUCE's JPEG loader includes jpeglib.h with JPEG_INTERNALS, which wants
    # jpegint.h; Debian's libjpeg-dev installs it too.
    cp "$work"/src/libjpeg-turbo-*/jpegint.h "$prefix/include/"

    # libjpeg-turbo's Windows jconfig.h declares boolean only where windows.h has
    # not (rpcndr.h's, the same unsigned char), but JUCE includes jpeglib.h in a
    # namespace of its own and takes boolean from there: declare it always.
    sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1/' "$prefix/include/jconfig.h"

    # libsndfile's codecs, then libsndfile on them, as Debian builds it: FLAC,
    # Ogg Vorbis, Opus and MP3 (mpg123 to read, LAME to write).
    cmake -S "$work"/src/libogg-*/ -B "$work/ogg" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/ogg" --target install >/dev/null
    cmake -S "$work"/src/libvorbis-*/ -B "$work/vorbis" "${common[@]}" -DBUILD_SHARED_LIBS=OFF "-DKR7_MINGW_PREFIX=$prefix" >/dev/null
    cmake --build "$work/vorbis" --target install >/dev/null
    cmake -S "$work"/src/flac-*/ -B "$work/flac" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "-DKR7_MINGW_PREFIX=$prefix" \
        -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF -DWITH_OGG=ON >/dev/null
    cmake --build "$work/flac" --target install >/dev/null
    # Debian's Opus, mpg123 and LAME sources build with their own configure scripts
    local package options
    for package in opus mpg123 lame; do
        case "$package" in
            opus) options=(--disable-doc --disable-extra-programs) ;;
            # --disable-messages: no notes of damaged frames beside kr7-host's one-line message
            mpg123) options=(--with-cpu=generic_fpu --disable-components --enable-libmpg123 --disable-modules --disable-messages) ;;
            lame) options=(--disable-frontend --disable-decoder) ;;
        esac
        mkdir -p "$work/$package"
        (cd "$work/$package" && "$(echo "$work"/src/"$package"-*/)configure" --host=x86_64-w64-mingw32 \
            CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" --disable-shared --enable-static "${options[@]}" >/dev/null &&
            make -j "$(nproc)" install >/dev/null)
    done
    cmake -S "$work"/src/libsndfile-*/ -B "$work/sndfile" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
        "-DKR7_MINGW_PREFIX=$prefix" -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
        -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DCMAKE_C_FLAGS=-DFLAC__NO_DLL >/dev/null
    cmake --build "$work/sndfile" --target install >/dev/null

    rm -rf "$work/src" "$work/png" "$work/jpeg" "$work/ogg" "$work/vorbis" "$work/flac" "$work/opus" "$work/mpg123" \
        "$work/lame" "$work/sndfile"
    echo "$versions" >"$stamp"
}
