# Cross-compiling for 32-bit x86 Linux (Debian: g++-i686-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(DALLYFEED_DEBIAN_ARCHITECTURE i386)
# An x86_64 kernel runs 32-bit x86 programs itself: the cross C library's own loader,
# pointed at its libraries, is all that stands in front of them (qemu-i386 hangs in
# programs that start threads or fork).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /usr/${cross_triplet}/lib/ld-linux.so.2 --library-path /usr/${cross_triplet}/lib
        CACHE STRING "Runs the programs the build makes")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
