# Run by cpack once the Windows build's files are staged, before it packs them: when the
# environment names a code-signing certificate and its key (DALLYFEED_SIGN_CERT and
# DALLYFEED_SIGN_KEY, PEM files), each program staged is signed by tools/sign-windows,
# with the packages' time (SOURCE_DATE_EPOCH, which CPackOptions.cmake sets from the
# commit) as its signing time. Without them, nothing changes.
if("$ENV{DALLYFEED_SIGN_CERT}" STREQUAL "" AND "$ENV{DALLYFEED_SIGN_KEY}" STREQUAL "")
    return()
endif()
if("$ENV{DALLYFEED_SIGN_CERT}" STREQUAL "" OR "$ENV{DALLYFEED_SIGN_KEY}" STREQUAL "")
    message(FATAL_ERROR "DALLYFEED_SIGN_CERT and DALLYFEED_SIGN_KEY name the certificate and key together")
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "signing needs a signing time: SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}'")
endif()
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_DIRECTORY}/*.exe)
if(NOT programs)
    message(FATAL_ERROR "no program to sign in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
execute_process(
    COMMAND ${CPACK_DALLYFEED_SIGN_TOOL} $ENV{DALLYFEED_SIGN_CERT} $ENV{DALLYFEED_SIGN_KEY}
            $ENV{SOURCE_DATE_EPOCH} ${programs}
    COMMAND_ERROR_IS_FATAL ANY)
