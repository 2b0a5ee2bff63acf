# Cross-builds for 64-bit Windows on an x86-64 Debian 12, with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix: GCC with POSIX threads, which std::thread needs),
# Debian's zlib for MinGW (libz-mingw-w64-dev), and libpng and libjpeg-turbo
# cross-built from Debian's source packages by scripts/mingw-libraries.sh into
# KR7_MINGW_PREFIX. ./build.sh --arch win64 and ./test.sh --arch win64 configure
# with it; the programs it builds run here through Wine.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (KR7_TARGET_TRIPLET x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${KR7_TARGET_TRIPLET}-gcc-posix)
set (CMAKE_CXX_COMPILER ${KR7_TARGET_TRIPLET}-g++-posix)
set (CMAKE_RC_COMPILER ${KR7_TARGET_TRIPLET}-windres)

# Libraries and headers come from MinGW's own folder and the cross-built ones,
# never the build machine's; programs (juceaide, patch) are the build machine's.
set (KR7_MINGW_PREFIX "" CACHE PATH "Where scripts/mingw-libraries.sh installed libpng and libjpeg-turbo")
set (CMAKE_FIND_ROOT_PATH /usr/${KR7_TARGET_TRIPLET} ${KR7_MINGW_PREFIX})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Package files: the cross-built libraries' and, by JUCE_DIR below, Debian's JUCE
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The Windows programs run here through Wine (KR7_EMULATOR, as
# scripts/compare-builds.sh runs them); CTest's tests and the build steps that
# run a program it built through a wrapper that gives their text LF line ends.
find_program (KR7_EMULATOR wine REQUIRED)
set (CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-text.sh")

# Debian's JUCE is the build machine's package, the same CMake files for every
# target, with a juceaide built to run here. Cross mode hides it from
# find_package unless named.
file (GLOB KR7_BUILD_MACHINE_JUCE LIST_DIRECTORIES true "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*")
if (KR7_BUILD_MACHINE_JUCE)
    set (JUCE_DIR "${KR7_BUILD_MACHINE_JUCE}" CACHE PATH "Debian's JUCE, the build machine's package")
endif()

# Everything linked statically, the C++ and MinGW runtimes too: the module and
# kr7-host need no DLL beside them, and zlib's import library never meets its
# static one.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
