# The Debian package: its changelog and machine-readable copyright file, and its fields.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${changelog} -DOUTPUT=${changelog}.gz
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian
        EXCLUDE_FROM_ALL)

# The copyright file, with the licence's text from LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
set(license_body "")
set(copyright_holders "")
foreach(line IN LISTS licence_lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
        set(copyright_holders ${CMAKE_MATCH_1})
    elseif(copyright_holders AND line STREQUAL "")
        string(APPEND license_body " .\n")
    elseif(copyright_holders)
        string(APPEND license_body " ${line}\n")
    endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" license_body "${license_body}")
string(STRIP "${license_body}" license_body)
set(license_body " ${license_body}")
configure_file(copyright.in copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)

# What lintian says of the statically linked program, which the package carries where it
# is built, overridden with the reason.
if(DALLYFEED_PORTABLE)
    if(DALLYFEED_HAS_STATIC_PIE)
        set(DALLYFEED_STATIC_TAG shared-library-lacks-prerequisites)
    else()
        set(DALLYFEED_STATIC_TAG statically-linked-binary)
    endif()
    configure_file(lintian-overrides.in lintian-overrides @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tintwork
            COMPONENT debian-static EXCLUDE_FROM_ALL)
endif()

# CPack sets Installed-Size from what the file system reports of the folders it packed,
# 4 KiB each on ext4 and less on a tmpfs: the size is made anew from the files, by a
# Python script. Only packing a .deb needs Python, and says so when it is missing: a
# configure without it, as a build of the program alone may be, reports nothing.
find_package(Python3 QUIET COMPONENTS Interpreter)
set(CPACK_DALLYFEED_PYTHON ${Python3_EXECUTABLE})
set(CPACK_DALLYFEED_DEB_INSTALLED_SIZE ${PROJECT_SOURCE_DIR}/tools/deb-installed-size)
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb-installed-size.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
    # The toolchain file names the Debian architecture.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DALLYFEED_DEBIAN_ARCHITECTURE})
endif()
