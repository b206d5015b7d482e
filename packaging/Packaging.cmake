# What `cmake --install` puts in place, and the Debian package that CPack makes of it:
# the program, the headless updater, the studio's publishing tool, the desktop entry, the icon and
# the copyright file.
# Tests, benchmarks and build tools stay out.
include(GNUInstallDirs)

install(TARGETS VsthDemoUpdater vsth-update vsth-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vsth-demo-updater.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/vsth-demo-updater.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Where Debian looks for it: under the package's name.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vsth-demo-updater)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vsth-demo-updater)
set(CPACK_PACKAGE_VENDOR "Vestrahold team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Graphical updater for the Vestrahold game demo")
set(CPACK_PACKAGE_DESCRIPTION
    "A six-page wizard that installs the Vestrahold game demo and its updates from the "
    "studio's update server (${UPDATER_SERVER_HOST}), and records what it installed so that a "
    "later run offers only what is missing or out of date.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "Vestrahold team <updater@vestrahold.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The libraries the program links come from dpkg-shlibdeps where it is there. The window system
# plugin of Qt is loaded at run time, so no library scan finds it: it is named in every case.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6, libqt6gui6, libqt6core6, qt6-qpa-plugins, libcurl4, libarchive13, libsodium23, libx11-6, libstdc++6, libc6")
endif()
# The browser launcher falls back to the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
