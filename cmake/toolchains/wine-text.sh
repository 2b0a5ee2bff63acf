#!/usr/bin/env bash
# Runs a Windows test program through Wine for CTest, as the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR: with its standard output's CR LF line ends
# made LF, so that GoogleTest's list of tests (gtest_discover_tests) names
# each test as it is, and without Wine's own messages unless WINEDEBUG asks.
set -o pipefail
export WINEDEBUG="${WINEDEBUG:--all}"

# Wine makes a window, JUCE's hidden message window among them, only through a
# display driver; with no X display it has none unless told to fall back on
# its null driver. Without that window, messages posted to it (a timer's
# callbacks) never reach the thread that owns it, as they do on Windows.
if ! grep -qs '"Graphics"="x11,null"' "${WINEPREFIX:-$HOME/.wine}/user.reg"; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f > /dev/null 2>&1
fi
wine "$@" | tr -d '\r'
