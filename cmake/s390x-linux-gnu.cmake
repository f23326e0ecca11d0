# Cross-compiling for 64-bit IBM Z Linux, big-endian (Debian: g++-s390x-linux-gnu, qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(DALLYFEED_DEBIAN_ARCHITECTURE s390x)
set(cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
