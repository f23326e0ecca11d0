# The RPM's fields and file list.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
if(CMAKE_CROSSCOMPILING)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)
set(packaged_mandir ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR})
set(packaged_docdir ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR})
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${packaged_mandir} ${packaged_mandir}/man1)
set(CPACK_RPM_USER_FILELIST
    "%license ${packaged_docdir}/LICENSE"
    "%doc ${packaged_docdir}/README.md"
    "%doc ${packaged_docdir}/NEWS.md")
# The statically linked program needs no library and no loader of the system, yet rpm's
# dependency generator would have it require rtld(GNU_HASH) of the C library's package:
# without that package it would not install, in an empty root for one. rpm's own features
# stay required.
if(DALLYFEED_PORTABLE)
    set(CPACK_RPM_PACKAGE_AUTOREQ no)
endif()
# No build host or build time of this machine in the package, and no /usr/lib/.build-id
# links, which only a debuginfo package would use.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none")
