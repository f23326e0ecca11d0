# Cross-compiling for 32-bit ARM Linux with hardware floating point (Debian:
# g++-arm-linux-gnueabihf, qemu-user).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cross_triplet arm-linux-gnueabihf)
set(DALLYFEED_DEBIAN_ARCHITECTURE armhf)
set(cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
