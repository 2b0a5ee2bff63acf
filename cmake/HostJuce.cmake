# kr7_host_juce: the JUCE modules, built once with VST3 hosting on, for the
# programs beside the plug-in (kr7-host, the host-side tests, the fuzzers),
# which run plug-in code only through the built bundle. A program links either
# this or the plug-in's shared code (whose JUCE is built without hosting), never
# both: one JUCE build per program. The audio-file library (audiofiles/) and
# the hosting library (hosting/) both build on it; a program that links only
# the former takes only the modules it calls from this static library.

# Debian's JUCE uses the system's libFLAC, libpng and libjpeg instead of bundled
# copies. JUCE's app and plug-in targets link the image libraries themselves; a
# plain library has to ask.
#
# The Windows build has no libFLAC (nor the Ogg Vorbis and MP3 decoders): its
# kr7-host reads and writes WAV and AIFF only (audiofiles/CMakeLists.txt), and
# the image libraries are ours (cmake/MingwLibraries.cmake).
add_library (kr7_host_juce STATIC)

if (WIN32)
    target_link_libraries (kr7_host_juce PUBLIC kr7_mingw_libraries)
    target_compile_definitions (kr7_host_juce PUBLIC JUCE_USE_FLAC=0)
else()
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (FLAC REQUIRED IMPORTED_TARGET GLOBAL flac)
    target_link_libraries (kr7_host_juce PUBLIC PkgConfig::FLAC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_link_libraries (kr7_host_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

target_compile_definitions (kr7_host_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0)

# JUCE 7.0.5's FLAC reader scales samples with a left shift of negative values:
# defined behaviour since C++20, flagged by the undefined-behaviour sanitizer
# under C++17. That check stays off for that one module source, nowhere else.
if ("undefined" IN_LIST KR7_SANITIZE)
    set_property (SOURCE "${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
        APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=shift-base)
endif()

kr7_quiet_juce_sources()

# kr7_use_host_juce (TARGET): a library of ours on that build. The modules'
# sources build once, in kr7_host_juce; code that includes their headers must
# see the same modules and settings, which are taken from there.
function (kr7_use_host_juce target)
    target_include_directories (${target} PUBLIC $<TARGET_PROPERTY:kr7_host_juce,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PUBLIC $<TARGET_PROPERTY:kr7_host_juce,COMPILE_DEFINITIONS>)
    target_link_libraries (${target} PUBLIC kr7_host_juce)
endfunction()
