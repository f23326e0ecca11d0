# Cross-compiling for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686-posix),
# tested under 32-bit wine (Debian: wine32, of the i386 architecture).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
set(mingw_wine wine)
set(DALLYFEED_EMULATOR_PACKAGE
    "wine and wine32 of the i386 architecture (Debian: tools/install-packages windows)")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
