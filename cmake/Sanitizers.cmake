# KR7_SANITIZE=address;undefined (or thread) instruments every target of the build tree.
set (KR7_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address;undefined or thread")

if (KR7_SANITIZE)
    list (JOIN KR7_SANITIZE "," sanitizers)
    add_compile_options (-fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options (-fsanitize=${sanitizers})
endif()
