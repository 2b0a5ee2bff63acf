# Two things in JUCE 7's VST3 wrapper allocate on the host's audio thread, each
# mended by a small patch applied here to a copy of the JUCE file it changes;
# a JUCE without the fault is used as it is, and one whose code has neither
# known form stops configure.
#
# - juce_VST3Common.h copies each input bus's channel map (a std::vector) in
#   every block: patches/juce_VST3Common-input-map-by-reference.patch takes a
#   reference (as JUCE 8 does); the bundle's target finds the copy ahead of
#   JUCE's own header.
# - juce_VST3_Wrapper.cpp keeps a thread_local flag, which MinGW's emulated
#   thread-local storage allocates on each thread's first use:
#   patches/juce_VST3_Wrapper-flag-in-tls-slot.patch keeps it in a Windows TLS
#   slot; the bundle's target compiles a copy of JUCE's unity source beside the
#   patched wrapper in place of JUCE's.
#
# As a script, for the tests: cmake -DHEADER=... -DOUTPUT_FOLDER=... -P Vst3CommonFix.cmake
# (the header) or cmake -DPLUGIN_CLIENT=... -DOUTPUT_FOLDER=... -P Vst3CommonFix.cmake
# (the wrapper, PLUGIN_CLIENT being JUCE's juce_audio_plugin_client folder)
# prints "patched: PATH" or "unchanged", or stops with the error.

set (KR7_VST3_COMMON_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce_VST3Common-input-map-by-reference.patch")
set (KR7_VST3_WRAPPER_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce_VST3_Wrapper-flag-in-tls-slot.patch")

# _kr7_patch_juce_copy (SOURCE PATCH_FILE PATCHED): writes SOURCE with
# PATCH_FILE applied to PATCHED, or stops configure when it does not apply.
function (_kr7_patch_juce_copy source patchFile patched)
    find_program (KR7_PATCH_PROGRAM patch)
    if (NOT KR7_PATCH_PROGRAM)
        message (FATAL_ERROR "The JUCE VST3 fixes need the patch program (Debian package patch).")
    endif()

    # The patches have plain line ends and patch matches them exactly; Debian's
    # JUCE sources have CRLF ones.
    file (READ "${source}" text)
    string (REPLACE "\r" "" text "${text}")
    file (WRITE "${patched}.orig" "${text}")
    execute_process (COMMAND "${KR7_PATCH_PROGRAM}" --fuzz=0 --quiet --output "${patched}.new"
                             --input "${patchFile}" "${patched}.orig"
                     RESULT_VARIABLE status
                     OUTPUT_VARIABLE output
                     ERROR_VARIABLE output)

    if (NOT status EQUAL 0)
        file (REMOVE "${patched}.orig" "${patched}.new" "${patched}.new.rej")
        message (FATAL_ERROR "${patchFile} does not apply to ${source}:\n${output}")
    endif()

    # Rewritten only when it changes, so that a fresh configure rebuilds nothing.
    file (COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file (REMOVE "${patched}.orig" "${patched}.new")
endfunction()

# kr7_fix_vst3_common (HEADER OUTPUT_FOLDER RESULT_VARIABLE)
# Sets RESULT_VARIABLE to the folder that holds the patched copy as
# juce_audio_processors/format_types/juce_VST3Common.h, to put ahead of JUCE's
# modules on the include path; or to "" when HEADER takes the reference
# already. Stops configure when HEADER has neither form of the line.
function (kr7_fix_vst3_common header outputFolder resultVariable)
    file (READ "${header}" text)
    string (FIND "${text}" "const auto& mapping = map[busIndex];" referenceAt)
    string (FIND "${text}" "const auto mapping = map[busIndex];" copyAt)

    if (NOT referenceAt EQUAL -1)
        set (${resultVariable} "" PARENT_SCOPE)
        return()
    endif()

    if (copyAt EQUAL -1)
        message (FATAL_ERROR
                 "${header} neither copies nor references a bus's channel map in "
                 "ClientBufferMapperData::setUpInputChannels ('const auto mapping = map[busIndex];' "
                 "or 'const auto& mapping = map[busIndex];'): this JUCE is unknown here. Check that its "
                 "VST3 wrapper allocates nothing per block, then teach ${CMAKE_CURRENT_FUNCTION_LIST_FILE} its form.")
    endif()

    set (patched "${outputFolder}/juce_audio_processors/format_types/juce_VST3Common.h")
    _kr7_patch_juce_copy ("${header}" "${KR7_VST3_COMMON_PATCH}" "${patched}")
    set (${resultVariable} "${outputFolder}" PARENT_SCOPE)
endfunction()

# kr7_fix_vst3_wrapper (PLUGIN_CLIENT OUTPUT_FOLDER RESULT_VARIABLE)
# Sets RESULT_VARIABLE to a copy of PLUGIN_CLIENT's juce_audio_plugin_client_VST3.cpp
# beside VST3/juce_VST3_Wrapper.cpp patched, to compile in place of JUCE's
# with PLUGIN_CLIENT/VST3 on its include path (so that the wrapper's includes
# relative to its own folder still find JUCE's files); or to "" when the wrapper
# has no thread_local. Stops configure when it has one in another form.
function (kr7_fix_vst3_wrapper pluginClient outputFolder resultVariable)
    set (unity "${pluginClient}/juce_audio_plugin_client_VST3.cpp")
    set (wrapper "${pluginClient}/VST3/juce_VST3_Wrapper.cpp")
    set (flagLine "static thread_local bool inParameterChangedCallback = false;")
    file (READ "${wrapper}" text)
    string (REGEX MATCHALL "thread_local" threadLocals "${text}")
    string (FIND "${text}" "${flagLine}" flagAt)

    if (NOT threadLocals)
        set (${resultVariable} "" PARENT_SCOPE)
        return()
    endif()

    list (LENGTH threadLocals count)
    if (flagAt EQUAL -1 OR count GREATER 1)
        message (FATAL_ERROR
                 "${wrapper} has thread_local variables other than its parameter-change flag "
                 "('${flagLine}'): this JUCE is unknown here. MinGW's thread_local allocates on each "
                 "thread's first use; check that the audio thread never touches them, then teach "
                 "${CMAKE_CURRENT_FUNCTION_LIST_FILE} their form.")
    endif()

    file (READ "${unity}" unityText)
    string (FIND "${unityText}" "#include \"VST3/juce_VST3_Wrapper.cpp\"" includeAt)
    if (includeAt EQUAL -1)
        message (FATAL_ERROR "${unity} does not include VST3/juce_VST3_Wrapper.cpp: the patched wrapper "
                             "cannot stand in for JUCE's there. Teach ${CMAKE_CURRENT_FUNCTION_LIST_FILE} its form.")
    endif()

    set (folder "${outputFolder}/juce_audio_plugin_client")
    _kr7_patch_juce_copy ("${wrapper}" "${KR7_VST3_WRAPPER_PATCH}" "${folder}/VST3/juce_VST3_Wrapper.cpp")
    file (COPY_FILE "${unity}" "${folder}/juce_audio_plugin_client_VST3.cpp" ONLY_IF_DIFFERENT)
    set (${resultVariable} "${folder}/juce_audio_plugin_client_VST3.cpp" PARENT_SCOPE)
endfunction()

if (CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if (DEFINED PLUGIN_CLIENT)
        kr7_fix_vst3_wrapper ("${PLUGIN_CLIENT}" "${OUTPUT_FOLDER}" fixed)
    else()
        kr7_fix_vst3_common ("${HEADER}" "${OUTPUT_FOLDER}" fixed)
    endif()

    if (fixed)
        message ("patched: ${fixed}")
    else()
        message ("unchanged")
    endif()
endif()
