# Installation layout and the Debian package (./dev package).
#
# The program keeps its help topics and the Pocket-PC stand-in library beside it, as it looks for them
# there: all three live in the private folder /usr/lib/<multiarch>/navikit/ (outside the linker's
# folders, so no ldconfig run is needed), and /usr/bin/navikit points at the program.

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(NAVIKIT_PRIVATE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/navikit)
else()
  set(NAVIKIT_PRIVATE_DIR lib/navikit)
endif()
set(NAVIKIT_APP_ID eu.geomundo.navikit)

install(TARGETS navikit RUNTIME DESTINATION ${NAVIKIT_PRIVATE_DIR})
if(TARGET navikit_rapi)
  install(TARGETS navikit_rapi LIBRARY DESTINATION ${NAVIKIT_PRIVATE_DIR})
endif()
install(DIRECTORY resources/help DESTINATION ${NAVIKIT_PRIVATE_DIR})
file(RELATIVE_PATH NAVIKIT_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${NAVIKIT_PRIVATE_DIR}/navikit)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${NAVIKIT_LINK_TARGET}\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/navikit\" SYMBOLIC)
")

# Desktop integration: the entry that starts the program from the menu and makes it the handler of
# navikitv3: links, its icon, and the AppStream description software centres show.
install(FILES resources/navikit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/images/tray.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME navikit.png)
install(FILES resources/images/navikit.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES resources/${NAVIKIT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# A package gets its menu entries registered by the desktop's own triggers; a plain install does it here.
install(CODE "
  set(applications \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(UPDATE_DESKTOP_DATABASE AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \${UPDATE_DESKTOP_DATABASE} -q \${applications})
  endif()
")

# Debian's documentation files: the copyright, a compressed changelog and the manual page (gzip
# without name nor time stamp, so that the package builds the same twice).
set(NAVIKIT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/navikit)
set(NAVIKIT_CHANGELOG ${CMAKE_BINARY_DIR}/package/changelog.gz)
set(NAVIKIT_MANPAGE ${CMAKE_BINARY_DIR}/package/navikit.1.gz)
foreach(pair "changelog|${NAVIKIT_CHANGELOG}" "navikit.1|${NAVIKIT_MANPAGE}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
                     COMMAND sh -c "gzip -9nc '${CMAKE_SOURCE_DIR}/resources/package/${source}' > '${output}'"
                     DEPENDS ${CMAKE_SOURCE_DIR}/resources/package/${source} VERBATIM)
endforeach()
add_custom_target(navikit_package_docs ALL DEPENDS ${NAVIKIT_CHANGELOG} ${NAVIKIT_MANPAGE})
install(FILES resources/package/copyright ${NAVIKIT_CHANGELOG} DESTINATION ${NAVIKIT_DOC_DIR})
install(FILES ${NAVIKIT_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME navikit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zephyrlabs")
set(CPACK_PACKAGE_CONTACT "Geomundo NaviKit <navikit@geomundo.eu>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customises TomTom navigators for the Geomundo community")
# The summary above is the synopsis line; this is the text under it.
set(CPACK_PACKAGE_DESCRIPTION
    "Geomundo Navi-Kit finds the TomTom navigators connected to the computer, shows\n\
what it learns about them and installs the community's danger zones, points of\n\
interest, voices and icons on them. It keeps a record of what was installed and\n\
refreshes the GPS QuickFix data. The user interface is in French.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # navikit_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.geomundo.eu/")
# Dependencies come from the libraries the program really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Data, not a library: the toolkit's own buttons and dialogs in French, loaded whatever the locale.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# Opening pages and the package installer goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
include(CPack)
