; The Windows installer: the VST3 bundle into Common Files\VST3 and the CLAP
; module into Common Files\CLAP, where Windows hosts look for plug-ins, and
; kr7-host into Program Files, with an uninstaller and an entry in the list of
; installed programs. Made with Debian's NSIS by ./build.sh --package --arch
; win64, which defines VERSION, STAGE (the files, laid out as below) and OUTFILE.
Unicode true
; A 64-bit installer: it sees the 64-bit Program Files and registry as they are
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "KR-7 Rerazu"
!define PUBLISHER "Morvane Rededa"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetShellVarContext all
    SetOutPath "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    File /r "${STAGE}/VST3/${PRODUCT}.vst3/*"
    SetOutPath "$COMMONFILES64\CLAP"
    File "${STAGE}/CLAP/${PRODUCT}.clap"
    SetOutPath "$INSTDIR"
    File "${STAGE}/kr7-host.exe"
    File "${STAGE}/LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
    Delete "$COMMONFILES64\CLAP\${PRODUCT}.clap"
    ; Only if empty: other plug-ins may live there
    RMDir "$COMMONFILES64\CLAP"
    Delete "$INSTDIR\kr7-host.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
