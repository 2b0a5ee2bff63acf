#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, in a Wine prefix of its
# own, checks what it put where and that the installed kr7-host finds the
# installed VST3 bundle where Windows hosts look; then uninstalls it silently
# and checks that everything went. ./test.sh --arch win64 runs it:
#
#   scripts/test-windows-installer.sh INSTALLER.exe
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 INSTALLER.exe" >&2; exit 2; }
installer="$(realpath "$1")"
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

passed=0 failed=0
check ()
{
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok: $what"
    else
        failed=$((failed + 1))
        echo "FAILED: $what"
    fi
}

# wine_run PROGRAM ARGUMENTS...: runs a Windows program and waits for every
# process it leaves (the uninstaller runs on from a copy of itself).
wine_run ()
{
    wine "$@"
    wineserver -w
}

wineboot --init >/dev/null 2>&1
wineserver -w
common="$WINEPREFIX/drive_c/Program Files/Common Files"
program="$WINEPREFIX/drive_c/Program Files/KR-7 Rerazu"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KR-7 Rerazu'

wine_run "$installer" /S
check "the VST3 bundle's DLL is in Common Files\\VST3" test -f "$common/VST3/KR-7 Rerazu.vst3/Contents/x86_64-win/KR-7 Rerazu.vst3"
check "the CLAP module is in Common Files\\CLAP" test -f "$common/CLAP/KR-7 Rerazu.clap"
check "kr7-host.exe and its uninstaller are in Program Files\\KR-7 Rerazu" test -f "$program/kr7-host.exe" -a -f "$program/uninstall.exe"
check "the list of installed programs has it" sh -c "wine reg query '$key' /v DisplayName 2>/dev/null | tr -d '\r' | grep -q 'KR-7 Rerazu'"
check "the installed kr7-host finds the installed bundle" sh -c "wine '$program/kr7-host.exe' info 2>&1 | tr -d '\r' | grep -q 'Common Files.VST3.KR-7 Rerazu.vst3'"

wine_run "$program/uninstall.exe" /S
check "the uninstaller takes the bundle away" test ! -e "$common/VST3/KR-7 Rerazu.vst3"
check "and the CLAP module" test ! -e "$common/CLAP/KR-7 Rerazu.clap"
check "and kr7-host's folder" test ! -e "$program"
check "and its entry in the list of installed programs" sh -c "! wine reg query '$key' >/dev/null 2>&1"

echo "installer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
