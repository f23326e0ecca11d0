# Release builds for ELF platforms get the hardening the distributions build with:
# fortified C library calls, the strong stack protector, stack clash protection, PIE,
# and RELRO with immediate binding. MinGW-w64's linker already marks Windows programs
# for ASLR and DEP by default.
if(WIN32)
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(release $<CONFIG:Release>)
set(code_generation -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    list(APPEND code_generation -fcf-protection)
endif()
add_compile_options($<${release}:-U_FORTIFY_SOURCE> $<${release}:-D_FORTIFY_SOURCE=2>
                    "$<${release}:${code_generation}>")
# With link-time optimisation the code is generated at link time, so it needs them too.
add_link_options("$<${release}:${code_generation}>"
                 $<${release}:LINKER:-z,relro> $<${release}:LINKER:-z,now>)
