# kr7_quiet_juce_sources (): JUCE's own module sources, as this folder's targets
# compile them, build without warnings. Debian's JUCE draws some from newer
# compilers (GCC 12's -Wdangling-pointer in juce_ListenerList.h, among others)
# that are JUCE's to mend and would bury a warning in our code. Our own
# sources keep every warning.
function (kr7_quiet_juce_sources)
    file (GLOB moduleSources "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.c")
    set_property (SOURCE ${moduleSources} APPEND PROPERTY COMPILE_OPTIONS -w)
endfunction()
