# Installation layout and CPack packages: a .tar.gz, a Debian package and an RPM on Linux,
# a ZIP on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "tintwork")
set(CPACK_PACKAGE_CONTACT "Maren Toldvik <bug-tintwork@tintwork.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "line relay that holds each newline back until the next line has been read")
set(CPACK_PACKAGE_DESCRIPTION
    "dallyfeed copies standard input to standard output a line at a time. Each
line is written and flushed as soon as it is complete, while the newline that
ended it is held back until the next line has been read. The newline that
ends the input is never written.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(packaging ${PROJECT_BINARY_DIR}/packaging)
# Chooses each generator's components and sets SOURCE_DATE_EPOCH when the caller has not.
execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE DALLYFEED_COMMIT_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE no_git)
if(no_git)
    set(DALLYFEED_COMMIT_TIME "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake.in
               ${packaging}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${packaging}/CPackOptions.cmake)

if(WIN32)
    # One folder, as Windows users expect: the .exe with its README, licence and news.
    install(TARGETS dallyfeed RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                  ${PROJECT_SOURCE_DIR}/NEWS.md DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    include(CPack)
    return()
endif()

# Three components, so that each package carries what its format asks for: the Debian
# package has the copyright file and a Debian changelog in place of LICENSE and NEWS.md.
set(doc ${CMAKE_INSTALL_DOCDIR})

install(TARGETS dallyfeed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md
        DESTINATION ${doc} COMPONENT notices)

# The manual page and the Debian changelog, compressed as Debian asks: gzip -9n stores
# no name and no time, so the bytes depend on the text alone.
include(cmake/Changelog.cmake)
set(CPACK_RPM_PACKAGE_RELEASE 1)
news_changelogs(${PROJECT_SOURCE_DIR}/NEWS.md "${CPACK_PACKAGE_CONTACT}"
                ${packaging}/changelog ${packaging}/rpm-changelog ${CPACK_RPM_PACKAGE_RELEASE})
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed "")
foreach(source IN ITEMS ${PROJECT_SOURCE_DIR}/doc/dallyfeed.1 ${packaging}/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${packaging}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${packaging}/gzip/${name}
        COMMAND ${GZIP_EXECUTABLE} -9nf ${packaging}/gzip/${name}
        COMMAND ${CMAKE_COMMAND} -E rename ${packaging}/gzip/${name}.gz ${packaging}/${name}.gz
        DEPENDS ${source}
        VERBATIM)
    list(APPEND compressed ${packaging}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})
install(FILES ${packaging}/dallyfeed.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
install(FILES ${packaging}/changelog.gz DESTINATION ${doc} COMPONENT debian EXCLUDE_FROM_ALL)

# The machine-readable copyright file, with the licence's text from LICENSE.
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
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${packaging}/copyright @ONLY)
install(FILES ${packaging}/copyright DESTINATION ${doc} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR TGZ DEB RPM)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_FILE_NAME
    ${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
    # Debian's architecture names, and the cross toolchain's libraries, whose packages
    # tell dpkg-shlibdeps which version of the target's libc6 the program needs.
    set(debian_architectures aarch64 arm64 armv7l armhf)
    list(FIND debian_architectures ${CMAKE_SYSTEM_PROCESSOR} index)
    if(index EQUAL -1)
        message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    math(EXPR index "${index} + 1")
    list(GET debian_architectures ${index} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RPM_PACKAGE_SUMMARY
    "Line relay that holds each newline back until the next line has been read")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${packaging}/rpm-changelog)
set(packaged_mandir ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR})
set(packaged_docdir ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR})
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${packaged_mandir} ${packaged_mandir}/man1)
set(CPACK_RPM_USER_FILELIST
    "%license ${packaged_docdir}/LICENSE"
    "%doc ${packaged_docdir}/README.md"
    "%doc ${packaged_docdir}/NEWS.md")
# No build host or build time of this machine in the package.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")

include(CPack)
