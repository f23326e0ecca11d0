# Cross-compiling for 64-bit little-endian POWER Linux (Debian: g++-powerpc64le-linux-gnu, qemu-user).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(cross_triplet powerpc64le-linux-gnu)
set(DALLYFEED_DEBIAN_ARCHITECTURE ppc64el)
set(cross_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
