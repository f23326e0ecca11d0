# Run by CPack once it has made its packages: each Debian package gets the Installed-Size
# of the files it holds, not of what the file system reported of them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.deb$")
        if(NOT CPACK_DALLYFEED_PYTHON)
            message(FATAL_ERROR "the Debian package needs python3 to set its Installed-Size")
        endif()
        execute_process(
            COMMAND ${CPACK_DALLYFEED_PYTHON} ${CPACK_DALLYFEED_DEB_INSTALLED_SIZE} ${package}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
