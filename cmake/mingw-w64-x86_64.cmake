# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix),
# tested under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
set(mingw_wine wine64 wine)
set(DALLYFEED_EMULATOR_PACKAGE "wine and wine64 (Debian: tools/install-packages windows)")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
