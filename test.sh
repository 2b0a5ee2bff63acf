#!/usr/bin/env bash
# Builds everything and runs every test with CTest.
#
#   ./test.sh              checks the sources' formatting (clang-format), then a
#                          Release build in build/, all tests
#   ./test.sh --sanitize   clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#                          in build-sanitize/: all tests with every fuzzer's seeds, then a
#                          short fuzzing run of each
#   ./test.sh --tsan       ThreadSanitizer build in build-tsan/: the thread stress runs of
#                          the plug-in and of the live pedal, and the tests of render's
#                          read-ahead and write-behind threads with each file writer
#   ./test.sh --arch arm64 cross-builds for 64-bit ARM in build-arm64/ and runs every
#                          test but the live ones, each program through user-mode
#                          emulation (qemu-user); then compares the C library's
#                          results that the sound rests on, and renders of the demo
#                          and other settings, between this machine's build and the
#                          arm64 one, byte for byte
#   ./test.sh --arch win64 cross-builds for 64-bit Windows in build-win64/ (on
#                          Debian 12) and, through Wine, compares the C library's
#                          results and the renders with this machine's build, as
#                          for arm64; then makes the installer and installs and
#                          uninstalls it silently under Wine; of the Windows
#                          build's own test programs, the engine's, the
#                          plug-in's (the VST3 module's) and the CLAP module's
#   ./test.sh --fuzz [S] [state|host|reader]
#                          fuzzes the saved-state loader, the hostile-host script and
#                          kr7-host's audio readers (or the one named) for S seconds
#                          each (default 600)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/build-trees.sh"

MODE="${1:-}"
CTEST_ARGS=(--output-on-failure --no-tests=error --timeout 900)
FUZZ_DIR="$ROOT/build-sanitize/tests/fuzz"

# Each fuzzer and the folder of its committed seeds. The reader's reads every
# format; its seeds are of each, and it fuzzes as long as the five readers'
# fuzzers (one per format) did before it.
declare -A FUZZ_CORPUS=([state]=corpus [host]=host-corpus [reader]=reader-corpus)
READER_FUZZING_SECONDS=150
# libsndfile 1.2.0 leaks a few kilobytes on each Ogg Vorbis stream whose
# headers it gives up on, which adds up to gigabytes over a long run in one
# process: the reader's fuzzer runs in child processes of growing length, and
# stops at the first timeout or excess of memory all the same. A single
# allocation beyond 2 GB is still a finding.
declare -A FUZZ_OPTIONS=([reader]="-fork=1 -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 -rss_limit_mb=4096 -malloc_limit_mb=2048")

# run_fuzzer NAME SECONDS: fuzzes from the committed seeds into a scratch corpus,
# headless like the tests (a display no X server has; see tests/CMakeLists.txt).
run_fuzzer ()
{
    local scratch status=0
    scratch="$(mktemp -d)"
    mkdir "$scratch/corpus"
    DISPLAY=:4711 LSAN_OPTIONS="suppressions=$ROOT/tests/fuzz/leak-suppressions.txt" "$FUZZ_DIR/kr7_$1_fuzzer" -max_total_time="$2" -timeout=10 -print_final_stats=1 ${FUZZ_OPTIONS[$1]:-} \
        "$scratch/corpus" "$ROOT/tests/fuzz/${FUZZ_CORPUS[$1]}" >"$scratch/log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$scratch/log"
    fi
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$scratch/log" || true
    rm -rf "$scratch"
    echo "$1 fuzzer: $([ "$status" -eq 0 ] && echo "no failure" || echo "FAILED") in $2 s"
    return "$status"
}

# configure_sanitize_tree [TARGET]: configures and builds build-sanitize/ (all targets by default).
configure_sanitize_tree ()
{
    ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${SANITIZE_PACKAGES[@]}"
    CC=clang CXX=clang++ configure_tree "$ROOT/build-sanitize" -DBUILD_TESTING=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DKR7_SANITIZE=address;undefined;fuzzer-no-link"
    cmake --build "$ROOT/build-sanitize" ${1:+--target "$1"}
}

# check_formatting: every C++ source as .clang-format writes it.
check_formatting ()
{
    local sources unformatted
    # Without git (or outside a clone) there would be nothing to check, and
    # nothing found wrong.
    mapfile -t sources < <(git -C "$ROOT" ls-files '*.cpp' '*.h')
    [ ${#sources[@]} -ne 0 ] || { echo "formatting: git lists no C++ sources in $ROOT" >&2; return 1; }
    unformatted="$(cd "$ROOT" && clang-format --dry-run "${sources[@]}" 2>&1 | grep 'warning:' || true)"
    if [ -n "$unformatted" ]; then
        head -n 20 <<<"$unformatted"
        echo "formatting: $(wc -l <<<"$unformatted") lines differ from .clang-format; run: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
        return 1
    fi
    echo "formatting: every source as .clang-format writes it"
}

case "$MODE" in
    "")
        ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        check_formatting
        configure_tree "$ROOT/build" -DBUILD_TESTING=ON
        cmake --build "$ROOT/build"
        ctest --test-dir "$ROOT/build" "${CTEST_ARGS[@]}"
        ;;
    --sanitize)
        configure_sanitize_tree
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --test-dir "$ROOT/build-sanitize" "${CTEST_ARGS[@]}"
        run_fuzzer state 60
        run_fuzzer host 60
        run_fuzzer reader "$READER_FUZZING_SECONDS"
        ;;
    --tsan)
        # The stress and stream tests run no tool of Debian's and need no display
        ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}"
        configure_tree "$ROOT/build-tsan" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR7_SANITIZE=thread
        cmake --build "$ROOT/build-tsan" --target kr7_stress_tests kr7_live_stress_tests kr7_stream_tests
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
            ctest --test-dir "$ROOT/build-tsan" -L "stress|streams" "${CTEST_ARGS[@]}"
        ;;
    --arch)
        select_architecture "${2:-}" "${CROSS_BUILD_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}"
        [ -n "$TREE_SUFFIX" ] || { echo "--arch $2 is this machine's own: ./test.sh" >&2; exit 2; }
        ensure_packages "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        if [ "$2" = win64 ]; then
            # Wine's settings in a scratch folder of the tree's own, never the
            # user's ~/.wine (the build lists the tests through Wine too); its
            # own messages off
            export WINEPREFIX="$ROOT/build$TREE_SUFFIX/wine-prefix" WINEDEBUG=-all
        fi
        configure_tree "$ROOT/build$TREE_SUFFIX" -DBUILD_TESTING=ON "${CROSS_ARGS[@]}"
        cmake --build "$ROOT/build$TREE_SUFFIX"
        if [ "$2" = win64 ]; then
            ctest --test-dir "$ROOT/build$TREE_SUFFIX" -j 4 "${CTEST_ARGS[@]}"
        else
            # The live tests' JACK server is the build machine's, which an emulated
            # client crashes talking to.
            ctest --test-dir "$ROOT/build$TREE_SUFFIX" -LE live -j 4 "${CTEST_ARGS[@]}"
        fi
        # This machine's own build of the same sources, to compare the sound with
        configure_tree "$ROOT/build" -DBUILD_TESTING=ON
        cmake --build "$ROOT/build" --target Kr7Rerazu_VST3 kr7-host kr7_libm_fingerprints kr7_clap kr7_clap_render
        # Headless like the tests: a display no X server has, so that JUCE does
        # not try the first one it finds (see tests/CMakeLists.txt)
        DISPLAY=:4711 "$ROOT/scripts/compare-builds.sh" "$ROOT/build" "$ROOT/build$TREE_SUFFIX"
        if [ "$2" = win64 ]; then
            # The face, drawn by the Windows bundle's editor in a window under
            # Xvfb and read back through GDI
            # Twice into the same file: the second replaces the first. Each on
            # a Wine server of its own, started on that Xvfb display: one still
            # running from the headless runs above keeps their desktop, which
            # has no display, and JUCE's window set-up crashes on it.
            face="$ROOT/build$TREE_SUFFIX/face.png"
            rm -f "$face"
            for picture in first second; do
                wineserver -w
                env -u DISPLAY xvfb-run --auto-servernum --server-args="-screen 0 2048x1536x24 -nolisten tcp" \
                    sh -c 'wine "$0" snapshot "$1"; status=$?; wineserver -w; exit $status' "$ROOT/build$TREE_SUFFIX/kr7-host.exe" "$face"
                file "$face" | grep -q 'PNG image data, 280 x 400' || { echo "the Windows face: no picture of 280 by 400 in $face" >&2; exit 1; }
            done
            # The installer, installed and uninstalled silently in a Wine prefix of its own
            ensure_packages "${WINDOWS_PACKAGE_PACKAGES[@]}"
            source "$ROOT/scripts/windows-package.sh"
            package_windows "$ROOT/build$TREE_SUFFIX" "$ROOT/build$TREE_SUFFIX/package/out"
            "$ROOT/scripts/test-windows-installer.sh" "$ROOT/build$TREE_SUFFIX"/package/out/*-setup.exe
        fi
        ;;
    --fuzz)
        if [ -n "${3:-}" ]; then fuzzers=("$3"); else fuzzers=(state host reader); fi
        for fuzzer in "${fuzzers[@]}"; do
            [ -n "${FUZZ_CORPUS[$fuzzer]:-}" ] || { echo "no fuzzer named $fuzzer: state, host or reader" >&2; exit 2; }
            configure_sanitize_tree "kr7_${fuzzer}_fuzzer"
        done
        for fuzzer in "${fuzzers[@]}"; do
            run_fuzzer "$fuzzer" "${2:-600}"
        done
        ;;
    *)
        echo "usage: $0 [--sanitize | --tsan | --arch ARCH | --fuzz [SECONDS] [state|host|reader]]" >&2
        exit 2
        ;;
esac
