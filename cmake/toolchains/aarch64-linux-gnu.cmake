# Cross-builds for 64-bit ARM (Raspberry Pi 4 and 5, other arm64 boards) on an
# x86-64 Debian, with Debian's cross compiler (crossbuild-essential-arm64) and
# the :arm64 development packages that multiarch installs beside the machine's
# own. ./build.sh --arch arm64 and ./test.sh --arch arm64 configure with it.
set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)

set (KR7_TARGET_TRIPLET aarch64-linux-gnu)
set (CMAKE_C_COMPILER ${KR7_TARGET_TRIPLET}-gcc)
set (CMAKE_CXX_COMPILER ${KR7_TARGET_TRIPLET}-g++)
set (CMAKE_LIBRARY_ARCHITECTURE ${KR7_TARGET_TRIPLET})

# The arm64 packages' .pc files, never the build machine's
set (PKG_CONFIG_EXECUTABLE ${KR7_TARGET_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")

# Everything built for arm64 runs here through user-mode emulation (Debian's
# qemu-user): CTest's tests, and the build steps that run a program it built.
# Named outright, so that nothing depends on the kernel's binfmt_misc handler,
# which a chroot or a CI machine may not have.
find_program (KR7_EMULATOR qemu-aarch64 REQUIRED)
set (CMAKE_CROSSCOMPILING_EMULATOR "${KR7_EMULATOR}")

# Debian's JUCE is the build machine's package: its CMake files are the same
# for every architecture, and its juceaide (the build-time helper that writes
# the plug-in's generated sources) is built for the build machine, as it must
# be to run here. The arm64 package would bring an arm64 juceaide.
file (GLOB KR7_BUILD_MACHINE_JUCE LIST_DIRECTORIES true "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-*")
if (KR7_BUILD_MACHINE_JUCE)
    set (JUCE_DIR "${KR7_BUILD_MACHINE_JUCE}" CACHE PATH "Debian's JUCE, the build machine's package")
endif()

# The Debian architecture the package is for
set (KR7_DEBIAN_ARCHITECTURE arm64)
