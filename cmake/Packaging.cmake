# Installation layout and CPack packages: a .tar.gz and a Debian package on Linux, a ZIP
# on Windows.
include(GNUInstallDirs)

if(WIN32)
    # One folder, as Windows users expect: the .exe with its README and licence.
    install(TARGETS dallyfeed RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
    install(TARGETS dallyfeed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/doc/dallyfeed.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tintwork)
set(CPACK_PACKAGE_VENDOR "tintwork")
set(CPACK_PACKAGE_CONTACT "Maren Toldvik <bug-tintwork@tintwork.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "line relay that holds each newline back until the next line has been read")
set(CPACK_PACKAGE_DESCRIPTION
    "dallyfeed copies standard input to standard output a line at a time. Each line is
written and flushed as soon as it is complete, while the newline that ended it is held
back until the next line has been read; the newline that ends the input is never
written. A consumer sees every line at once and never a dangling final newline.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
