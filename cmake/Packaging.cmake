# What cmake --install installs, as a Debian package for prefix /usr, so that
# the bundle lands in /usr/lib/vst3, the LV2 bundle in /usr/lib/lv2 and the CLAP
# module in /usr/lib/clap: cpack in
# the build folder (./build.sh --package) writes kr7-rerazu_VERSION_ARCH.deb.
install (FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION share/doc/kr7-rerazu)

# The systemd user unit that plays the pedal at boot. It names kr7-host by its
# installed path, which is known only when installing (cmake --install --prefix,
# or /usr for the package): the unit is written then, and installed after.
set (liveUnit "${PROJECT_BINARY_DIR}/systemd/kr7-rerazu-live.service")
install (CODE "set (KR7_HOST \"\${CMAKE_INSTALL_PREFIX}/bin/kr7-host\")
configure_file (\"${PROJECT_SOURCE_DIR}/packaging/kr7-rerazu-live.service.in\" \"${liveUnit}\" @ONLY)")
install (FILES "${liveUnit}" DESTINATION lib/systemd/user)

# kr7-host's manual page and the package's changelog, compressed as Debian keeps
# them: gzip -9n, without a name or a time, so that every build gives the same
# bytes. cmake --install installs the same files (man reads them compressed).
set (compressedDocs
     "kr7-host/kr7-host.1" share/man/man1
     "packaging/changelog" share/doc/kr7-rerazu)
set (compressedFiles)

while (compressedDocs)
    list (POP_FRONT compressedDocs source destination)
    cmake_path (GET source FILENAME name)
    set (compressed "${PROJECT_BINARY_DIR}/compressed-docs/${name}.gz")
    add_custom_command (OUTPUT "${compressed}"
                        COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" "${PROJECT_SOURCE_DIR}/${source}" "${compressed}"
                        DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
                        COMMENT "Compressing ${source}"
                        VERBATIM)
    install (FILES "${compressed}" DESTINATION "${destination}")
    list (APPEND compressedFiles "${compressed}")
endwhile()

file (MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/compressed-docs")
add_custom_target (kr7_docs ALL DEPENDS ${compressedFiles})

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME kr7-rerazu)
set (CPACK_PACKAGE_VENDOR "Morvane Rededa")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "KR-7 Rerazu stereo chorus pedal, a VST3, LV2 and CLAP plug-in")
string (JOIN "\n" CPACK_PACKAGE_DESCRIPTION
        "KR-7 Rerazu is the software form of a guitar chorus pedal: each channel runs"
        "through a short delay line swept by a sine LFO, softened by a low-pass and"
        "mixed in equal parts with the dry signal, from a slow swirl to a fast warble."
        "Its window is the pedal itself, with Rate and Depth knobs, a status LED and a"
        "footswitch. The VST3 bundle goes into /usr/lib/vst3, where Linux hosts look"
        "for plug-ins, the LV2 plug-ins, stereo and mono, into /usr/lib/lv2 for"
        "pedalboard hosts, and the CLAP plug-ins, stereo and mono, into /usr/lib/clap,"
        "with kr7-host, a command-line host that writes a demo,"
        "renders audio files through the plug-in, shows its editor, and puts it live"
        "between a guitar and the speakers through the JACK sound server (JACK 2 or"
        "PipeWire's JACK layer).")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed for the package with prefix /usr into a staging folder (DESTDIR),
# rather than with the staging folder as the prefix: the systemd unit names
# kr7-host by the prefix it is installed with.
set (CPACK_SET_DESTDIR ON)
set (CPACK_INSTALL_PREFIX "${CPACK_PACKAGING_INSTALL_PREFIX}")
set (CPACK_STRIP_FILES ON)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package is for the machine the binaries are built for: this one, or the
# one a cross build's toolchain file names (CPack would take this machine's).
if (NOT KR7_DEBIAN_ARCHITECTURE)
    execute_process (COMMAND dpkg --print-architecture
                     OUTPUT_VARIABLE KR7_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${KR7_DEBIAN_ARCHITECTURE}")
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "KR-7 Rerazu developers <kr7-rerazu@morvane-rededa.example>")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
# The dependencies are the packages of the shared libraries the binaries link (dpkg-shlibdeps).
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The face's lettering needs no font of the system's: its typeface is compiled in.

include (CPack)
