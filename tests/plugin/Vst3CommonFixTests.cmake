# The configure-time fixes of JUCE's VST3 code (cmake/Vst3CommonFix.cmake), run
# as configure runs them on fixtures made from the installed JUCE's files.
#
# With JUCE_HEADER (its juce_VST3Common.h), three headers: one that copies a
# bus's channel map (JUCE 7) is patched to take a reference and otherwise left
# as it was; one that takes the reference (JUCE 8) is used as it is; one with
# neither form stops with a message.
#
# With JUCE_PLUGIN_CLIENT (its juce_audio_plugin_client folder), four wrappers:
# one with JUCE 7's thread_local flag is patched (the flag in a TLS slot, the
# rest as it was) beside a copy of the unity source; one without a
# thread_local is used as it is; one with a thread_local in another form, and
# one whose code around the flag has changed, stop with a message.
#
#   cmake -DJUCE_HEADER=... -DFIX_SCRIPT=... -DWORK_FOLDER=... -P Vst3CommonFixTests.cmake
#   cmake -DJUCE_PLUGIN_CLIENT=... -DFIX_SCRIPT=... -DWORK_FOLDER=... -P Vst3CommonFixTests.cmake

set (failures 0)
set (cases 0)

# expect (NAME EXPECTED_OUTPUT PRODUCED_FILE EXPECTED_PRODUCED FIX_ARGUMENTS...):
# runs the fix with FIX_ARGUMENTS on the fixture in WORK_FOLDER/NAME, which the
# caller wrote; its output must contain EXPECTED_OUTPUT, and PRODUCED_FILE
# (under the fix's output folder) must hold EXPECTED_PRODUCED ("" for no file).
function (expect name expectedOutput producedFile expectedProduced)
    set (folder "${WORK_FOLDER}/${name}")
    file (REMOVE_RECURSE "${folder}/fixed")
    execute_process (COMMAND "${CMAKE_COMMAND}" ${ARGN} "-DOUTPUT_FOLDER=${folder}/fixed" -P "${FIX_SCRIPT}"
                     RESULT_VARIABLE status
                     OUTPUT_VARIABLE output
                     ERROR_VARIABLE output)

    set (produced "")
    if (EXISTS "${folder}/fixed/${producedFile}")
        file (READ "${folder}/fixed/${producedFile}" produced)
    endif()

    # CMake wraps its error messages at spaces.
    string (REGEX REPLACE "[ \n]+" " " output "${output}")
    string (FIND "${output}" "${expectedOutput}" at)
    if (at EQUAL -1)
        message ("FAILED ${name}: the output lacks \"${expectedOutput}\" (status ${status}):\n${output}")
        math (EXPR failures "${failures} + 1")
    elseif (NOT produced STREQUAL expectedProduced)
        message ("FAILED ${name}: ${producedFile} is not the one expected")
        math (EXPR failures "${failures} + 1")
    else()
        message ("ok ${name}: ${output}")
    endif()

    math (EXPR cases "${cases} + 1")
    set (failures ${failures} PARENT_SCOPE)
    set (cases ${cases} PARENT_SCOPE)
endfunction()

if (DEFINED JUCE_HEADER)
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

    # header (CASE TEXT): the fixture for CASE, a header holding TEXT
    function (header case text)
        file (REMOVE_RECURSE "${WORK_FOLDER}/${case}")
        file (WRITE "${WORK_FOLDER}/${case}/juce_VST3Common.h" "${text}")
    endfunction()

    set (fixedHeader "juce_audio_processors/format_types/juce_VST3Common.h")

    header (copies-the-map "${copying}")
    expect (copies-the-map "patched: ${WORK_FOLDER}/copies-the-map/fixed" "${fixedHeader}" "${referencing}"
            "-DHEADER=${WORK_FOLDER}/copies-the-map/juce_VST3Common.h")

    header (takes-a-reference "${referencing}")
    expect (takes-a-reference "unchanged" "${fixedHeader}" ""
            "-DHEADER=${WORK_FOLDER}/takes-a-reference/juce_VST3Common.h")

    header (neither "${neither}")
    expect (neither "neither copies nor references a bus's channel map" "${fixedHeader}" ""
            "-DHEADER=${WORK_FOLDER}/neither/juce_VST3Common.h")
endif()

if (DEFINED JUCE_PLUGIN_CLIENT)
    set (flagLine "static thread_local bool inParameterChangedCallback = false;")
    set (setterLine "explicit InParameterChangedCallbackSetter (bool& ref)")
    set (unityName "juce_audio_plugin_client_VST3.cpp")
    set (wrapperName "VST3/juce_VST3_Wrapper.cpp")

    file (READ "${JUCE_PLUGIN_CLIENT}/${wrapperName}" installed)
    file (READ "${JUCE_PLUGIN_CLIENT}/${unityName}" unity)
    string (FIND "${installed}" "${flagLine}" flagAt)
    string (FIND "${installed}" "${setterLine}" setterAt)
    if (flagAt EQUAL -1 OR setterAt EQUAL -1)
        message (FATAL_ERROR "${JUCE_PLUGIN_CLIENT}/${wrapperName} is not JUCE 7's: the fixtures cannot be made from it")
    endif()

    string (REPLACE "${flagLine}" "static bool inParameterChangedCallback = false;" withoutThreadLocal "${installed}")
    string (REPLACE "${flagLine}" "static thread_local int inParameterChangedCallback = 0;" otherThreadLocal "${installed}")
    string (REPLACE "${setterLine}" "explicit InParameterChangedCallbackSetter (bool& flag)" otherSetter "${installed}")

    # patchable (CASE WRAPPER): the fixture for CASE, JUCE's folder with WRAPPER
    function (patchable case wrapper)
        file (REMOVE_RECURSE "${WORK_FOLDER}/${case}")
        file (WRITE "${WORK_FOLDER}/${case}/juce_audio_plugin_client/${wrapperName}" "${wrapper}")
        file (WRITE "${WORK_FOLDER}/${case}/juce_audio_plugin_client/${unityName}" "${unity}")
    endfunction()

    set (fixedUnity "juce_audio_plugin_client/${unityName}")
    set (fixedWrapper "juce_audio_plugin_client/${wrapperName}")

    patchable (has-the-flag "${installed}")
    expect (has-the-flag "patched: ${WORK_FOLDER}/has-the-flag/fixed/${fixedUnity}" "${fixedUnity}" "${unity}"
            "-DPLUGIN_CLIENT=${WORK_FOLDER}/has-the-flag/juce_audio_plugin_client")

    # The patched wrapper: without the thread_local, and the patch taken back
    # out gives JUCE's (with plain line ends), so nothing else changed.
    set (patchedWrapper "${WORK_FOLDER}/has-the-flag/fixed/${fixedWrapper}")
    get_filename_component (fixFolder "${FIX_SCRIPT}" DIRECTORY)
    find_program (PATCH_PROGRAM patch REQUIRED)
    execute_process (COMMAND "${PATCH_PROGRAM}" --reverse --fuzz=0 --quiet --output "${patchedWrapper}.reversed"
                             --input "${fixFolder}/patches/juce_VST3_Wrapper-flag-in-tls-slot.patch" "${patchedWrapper}"
                     RESULT_VARIABLE status)
    file (READ "${patchedWrapper}" patched)
    set (reversed "")
    if (EXISTS "${patchedWrapper}.reversed")
        file (READ "${patchedWrapper}.reversed" reversed)
    endif()
    string (REPLACE "\r" "" plainInstalled "${installed}")
    string (FIND "${patched}" "${flagLine}" flagLeftAt)
    math (EXPR cases "${cases} + 1")
    if (NOT status EQUAL 0 OR NOT reversed STREQUAL plainInstalled OR NOT flagLeftAt EQUAL -1)
        message ("FAILED has-the-flag: the patched wrapper is not JUCE's with the flag in a TLS slot")
        math (EXPR failures "${failures} + 1")
    else()
        message ("ok has-the-flag: the patched wrapper is JUCE's with the flag in a TLS slot")
    endif()

    patchable (no-thread-local "${withoutThreadLocal}")
    expect (no-thread-local "unchanged" "${fixedWrapper}" ""
            "-DPLUGIN_CLIENT=${WORK_FOLDER}/no-thread-local/juce_audio_plugin_client")

    patchable (another-thread-local "${otherThreadLocal}")
    expect (another-thread-local "has thread_local variables other than its parameter-change flag" "${fixedWrapper}" ""
            "-DPLUGIN_CLIENT=${WORK_FOLDER}/another-thread-local/juce_audio_plugin_client")

    patchable (another-setter "${otherSetter}")
    expect (another-setter "juce_VST3_Wrapper-flag-in-tls-slot.patch does not apply" "${fixedWrapper}" ""
            "-DPLUGIN_CLIENT=${WORK_FOLDER}/another-setter/juce_audio_plugin_client")
endif()

if (failures GREATER 0)
    message (FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
