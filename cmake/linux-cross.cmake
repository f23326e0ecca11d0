# Shared by the Linux cross toolchain files, which set cross_triplet (the GNU triplet of
# Debian's cross compiler), CMAKE_SYSTEM_PROCESSOR, DALLYFEED_DEBIAN_ARCHITECTURE (Debian's
# name for it), and either cross_qemu (the qemu-user program for the target) or an
# emulator of their own. Programs built here run under qemu-user, with the cross
# toolchain's libraries, unless CMAKE_CROSSCOMPILING_EMULATOR says otherwise.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)

set(cross_root /usr/${cross_triplet})
include(${CMAKE_CURRENT_LIST_DIR}/cross-root.cmake)

# What the tests need to run the programs, should it be missing.
set(DALLYFEED_EMULATOR_PACKAGE "qemu-user (Debian: tools/install-packages cross)")
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(DALLYFEED_QEMU NAMES ${cross_qemu})
    if(DALLYFEED_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${DALLYFEED_QEMU} -L /usr/${cross_triplet}
            CACHE STRING "Runs the programs the build makes")
    endif()
endif()
