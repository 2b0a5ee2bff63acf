# JUCE 7's VST3 wrapper copies each input bus's channel map (a std::vector)
# in every block, allocating and freeing on the host's audio thread. The fix
# is one line, carried as patches/juce_VST3Common-input-map-by-reference.patch
# and applied here to a copy of that one header; the bundle's target finds the
# copy ahead of JUCE's own. A JUCE that already takes a reference there
# (JUCE 8) is used as it is.
#
# As a script, for the tests: cmake -DHEADER=... -DOUTPUT_FOLDER=... -P Vst3CommonFix.cmake
# prints "patched: FOLDER" or "unchanged", or stops with the error.

set (KR7_VST3_COMMON_PATCH "${CMAKE_CURRENT_LIST_DIR}/patches/juce_VST3Common-input-map-by-reference.patch")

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

    find_program (KR7_PATCH_PROGRAM patch)
    if (NOT KR7_PATCH_PROGRAM)
        message (FATAL_ERROR "The JUCE VST3 header fix needs the patch program (Debian package patch).")
    endif()

    # The patch has plain line ends and patch matches them exactly; Debian's
    # JUCE headers have CRLF ones.
    string (REPLACE "\r" "" text "${text}")
    set (patched "${outputFolder}/juce_audio_processors/format_types/juce_VST3Common.h")
    file (WRITE "${patched}.orig" "${text}")
    execute_process (COMMAND "${KR7_PATCH_PROGRAM}" --fuzz=0 --quiet --output "${patched}.new"
                             --input "${KR7_VST3_COMMON_PATCH}" "${patched}.orig"
                     RESULT_VARIABLE status
                     OUTPUT_VARIABLE output
                     ERROR_VARIABLE output)

    if (NOT status EQUAL 0)
        file (REMOVE "${patched}.orig" "${patched}.new" "${patched}.new.rej")
        message (FATAL_ERROR "${KR7_VST3_COMMON_PATCH} does not apply to ${header}:\n${output}")
    endif()

    # Rewritten only when it changes, so that a fresh configure rebuilds nothing.
    file (COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file (REMOVE "${patched}.orig" "${patched}.new")
    set (${resultVariable} "${outputFolder}" PARENT_SCOPE)
endfunction()

if (CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    kr7_fix_vst3_common ("${HEADER}" "${OUTPUT_FOLDER}" folder)

    if (folder)
        message ("patched: ${folder}")
    else()
        message ("unchanged")
    endif()
endif()
