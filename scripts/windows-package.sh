# The Windows installer and zip, from a Windows build tree (build-win64/):
# sourced by build.sh (--package --arch win64) and test.sh (--arch win64).

# package_windows TREE OUTDIR: writes OUTDIR/kr7-rerazu_VERSION_win64-setup.exe,
# made with Debian's NSIS from packaging/windows/kr7-rerazu.nsi, and
# OUTDIR/kr7-rerazu_VERSION_win64.zip with the same files for a manual
# install: VST3/KR-7 Rerazu.vst3 (the bundle), CLAP/KR-7 Rerazu.clap,
# kr7-host.exe and LICENSE.txt. Prints the two paths.
package_windows ()
{
    local tree="$1" outdir="$2" version stage name
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")"
    name="kr7-rerazu_${version}_win64"
    stage="$tree/package/windows"
    rm -rf "$stage"
    mkdir -p "$stage/VST3" "$stage/CLAP" "$outdir"
    cp -R "$tree/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3" "$stage/VST3/"
    cp "$tree/clap/KR-7 Rerazu.clap" "$stage/CLAP/"
    cp "$tree/kr7-host.exe" "$stage/"
    # Windows's editors want CR LF
    sed 's/$/\r/' "$ROOT/LICENSE" >"$stage/LICENSE.txt"

    makensis -V2 -NOCD "-DVERSION=$version" "-DSTAGE=$stage" "-DOUTFILE=$outdir/$name-setup.exe" \
        "$ROOT/packaging/windows/kr7-rerazu.nsi"
    rm -f "$outdir/$name.zip"
    (cd "$stage" && cmake -E tar cf "$outdir/$name.zip" --format=zip VST3 CLAP kr7-host.exe LICENSE.txt)
    echo "Installer: $outdir/$name-setup.exe"
    echo "Zip: $outdir/$name.zip"
}
