# Warnings for the project's own targets, as the interface target tintwork_warnings. Every
# compiler the project builds with (g++, clang++, MinGW-w64's g++) takes GCC's flags.
add_library(tintwork_warnings INTERFACE)
target_compile_options(tintwork_warnings INTERFACE
    -Wall -Wextra -Wpedantic
    -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wcast-align
    -Wformat=2 -Wold-style-cast -Wundef -Wnull-dereference -Wdouble-promotion
    -Wimplicit-fallthrough -Wmissing-declarations
    $<$<BOOL:${DALLYFEED_WERROR}>:-Werror>)
