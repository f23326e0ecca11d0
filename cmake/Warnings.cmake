# Warnings for the project's own targets, as the interface target tintwork_warnings.
add_library(tintwork_warnings INTERFACE)

if(MSVC)
    target_compile_options(tintwork_warnings INTERFACE /W4 $<$<BOOL:${DALLYFEED_WERROR}>:/WX>)
else()
    target_compile_options(tintwork_warnings INTERFACE
        -Wall -Wextra -Wpedantic
        -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wcast-align
        -Wformat=2 -Wold-style-cast -Wundef -Wnull-dereference -Wdouble-promotion
        -Wimplicit-fallthrough -Wmissing-declarations
        $<$<BOOL:${DALLYFEED_WERROR}>:-Werror>)
endif()
