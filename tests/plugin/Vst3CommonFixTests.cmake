# The configure-time fix of JUCE's juce_VST3Common.h (cmake/Vst3CommonFix.cmake),
# run as configure runs it on three kinds of header, all made from the
# installed JUCE's: one that copies a bus's channel map (JUCE 7) is patched to
# take a reference and otherwise left as it was; one that takes the reference
# (JUCE 8) is used as it is; one with neither form stops with a message.
#
#   cmake -DJUCE_HEADER=... -DFIX_SCRIPT=... -DWORK_FOLDER=... -P Vst3CommonFixTests.cmake

set (copyLine "const auto mapping = map[busIndex];")
set (referenceLine "const auto& mapping = map[busIndex];")
set (otherLine "const auto mapping = map.at (busIndex);")

file (READ "${JUCE_HEADER}" installed)
string (REPLACE "${referenceLine}" "${copyLine}" copying "${installed}")
string (REPLACE "${copyLine}" "${referenceLine}" referencing "${copying}")
string (REPLACE "${copyLine}" "${otherLine}" neither "${copying}")

if (copying STREQUAL referencing)
    message (FATAL_ERROR "${JUCE_HEADER} holds neither form of the line: the fixtures cannot be made from it")
endif()

set (failures 0)

# expect (NAME TEXT EXPECTED_OUTPUT EXPECTED_HEADER): runs the fix on TEXT; its
# output must contain EXPECTED_OUTPUT, and the header it leaves must be
# EXPECTED_HEADER ("" for none).
function (expect name text expectedOutput expectedHeader)
    set (folder "${WORK_FOLDER}/${name}")
    file (REMOVE_RECURSE "${folder}")
    file (WRITE "${folder}/juce_VST3Common.h" "${text}")
    execute_process (COMMAND "${CMAKE_COMMAND}" "-DHEADER=${folder}/juce_VST3Common.h" "-DOUTPUT_FOLDER=${folder}/fixed"
                             -P "${FIX_SCRIPT}"
                     RESULT_VARIABLE status
                     OUTPUT_VARIABLE output
                     ERROR_VARIABLE output)

    set (fixed "${folder}/fixed/juce_audio_processors/format_types/juce_VST3Common.h")
    set (left "")
    if (EXISTS "${fixed}")
        file (READ "${fixed}" left)
    endif()

    # CMake wraps its error messages at spaces.
    string (REGEX REPLACE "[ \n]+" " " output "${output}")
    string (FIND "${output}" "${expectedOutput}" at)
    if (at EQUAL -1)
        message ("FAILED ${name}: the output lacks \"${expectedOutput}\" (status ${status}):\n${output}")
        math (EXPR failures "${failures} + 1")
    elseif (NOT left STREQUAL expectedHeader)
        message ("FAILED ${name}: the header it left is not the one expected")
        math (EXPR failures "${failures} + 1")
    else()
        message ("ok ${name}: ${output}")
    endif()

    set (failures ${failures} PARENT_SCOPE)
endfunction()

expect (copies-the-map "${copying}" "patched: ${WORK_FOLDER}/copies-the-map/fixed" "${referencing}")
expect (takes-a-reference "${referencing}" "unchanged" "")
expect (neither "${neither}" "neither copies nor references a bus's channel map" "")

if (failures GREATER 0)
    message (FATAL_ERROR "${failures} of 3 cases failed")
endif()
