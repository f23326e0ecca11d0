# Shared by the MinGW-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR, mingw_triplet
# (the GNU triplet of Debian's cross compiler), mingw_wine (the wine programs that run its
# programs, best first) and DALLYFEED_EMULATOR_PACKAGE (the Debian packages that bring
# them). Programs built here run under wine unless CMAKE_CROSSCOMPILING_EMULATOR says
# otherwise.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(cross_root /usr/${mingw_triplet})
include(${CMAKE_CURRENT_LIST_DIR}/cross-root.cmake)

# One self-contained .exe: only the system's own DLLs are imported. No link time in its
# header, so that one commit always gives the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static -Wl,--no-insert-timestamp")

# wine, headless and contained: its prefix and HOME live in the build tree, it makes no
# menu entries and installs no runtimes of its own. Of its own messages it prints only its
# errors, which a run that goes well has none of, so that when wine itself fails, as it
# can on a loaded machine, the failed test says why; but not wineboot's, which reports each
# time that the menu builder left out above does not run. Nor is anything preloaded into
# it: a library built for one architecture fails to load, loudly, in the processes of
# wine's other half, and reprotest's libfaketime for both halves hung the boot of a new
# prefix under its clock.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    # Debian keeps wine64's loader out of PATH, beside the 32-bit one.
    find_program(DALLYFEED_WINE NAMES ${mingw_wine} PATHS /usr/lib/wine)
    if(DALLYFEED_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR
            ${CMAKE_COMMAND} -E env --unset=LD_PRELOAD
            WINEDEBUG=-all,err+all,err-wineboot
            WINEPREFIX=${CMAKE_BINARY_DIR}/wine/prefix
            HOME=${CMAKE_BINARY_DIR}/wine/home
            WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
            ${DALLYFEED_WINE}
            CACHE STRING "Runs the Windows programs the build makes")
        # wine makes its prefix, but not the folders above it.
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/wine/home)
    endif()
endif()
