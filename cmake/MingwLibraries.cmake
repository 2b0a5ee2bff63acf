# kr7_mingw_libraries: zlib, libpng and libjpeg for a Windows build, which
# Debian's JUCE takes from the system instead of its bundled copies: zlib is
# Debian's MinGW package, libpng and libjpeg-turbo are cross-built by
# scripts/mingw-libraries.sh into KR7_MINGW_PREFIX (see the toolchain file).
# Static archives only, so that nothing needs a DLL beside the module.
foreach (library png16 jpeg z)
    find_library (KR7_MINGW_${library} NAMES lib${library}.a REQUIRED)
endforeach()
find_path (KR7_MINGW_INCLUDE_DIR jpeglib.h REQUIRED)

add_library (kr7_mingw_libraries INTERFACE)
target_include_directories (kr7_mingw_libraries SYSTEM INTERFACE "${KR7_MINGW_INCLUDE_DIR}")
target_link_libraries (kr7_mingw_libraries INTERFACE ${KR7_MINGW_png16} ${KR7_MINGW_jpeg} ${KR7_MINGW_z})

# kr7_mingw_sndfile: libsndfile and its codecs, static, cross-built by
# scripts/mingw-libraries.sh, in the order they need each other.
foreach (library sndfile FLAC vorbisenc vorbis opus ogg mpg123 mp3lame)
    find_library (KR7_MINGW_${library} NAMES lib${library}.a REQUIRED)
endforeach()
find_path (KR7_MINGW_SNDFILE_INCLUDE_DIR sndfile.h REQUIRED)

add_library (kr7_mingw_sndfile INTERFACE)
target_include_directories (kr7_mingw_sndfile SYSTEM INTERFACE "${KR7_MINGW_SNDFILE_INCLUDE_DIR}")
target_link_libraries (kr7_mingw_sndfile INTERFACE
    ${KR7_MINGW_sndfile} ${KR7_MINGW_FLAC} ${KR7_MINGW_vorbisenc} ${KR7_MINGW_vorbis} ${KR7_MINGW_opus}
    ${KR7_MINGW_ogg} ${KR7_MINGW_mpg123} ${KR7_MINGW_mp3lame} shlwapi
    # the stack protector and fortified string calls FLAC and Opus build with
    ssp)
