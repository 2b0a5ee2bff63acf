#!/usr/bin/env bash
# Runs a Windows test program through Wine for CTest, as the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR: with its standard output's CR LF line ends
# made LF, so that GoogleTest's list of tests (gtest_discover_tests) names
# each test as it is, and without Wine's own messages unless WINEDEBUG asks.
set -o pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
wine "$@" | tr -d '\r'
