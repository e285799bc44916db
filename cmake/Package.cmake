# cpack -G DEB (the package preset): testora_<version>_<arch>.deb from what
# cmake --install puts under /usr, stripped. Its Depends are what
# dpkg-shlibdeps finds the programs and libraries load, plus what is loaded
# by name at run time: Qt's platform plug-ins, for the settings dialog.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME testora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Testora developers <testora@localhost>" CACHE STRING
  "The package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bars-and-tone source for video hosts, and its command-line host")
set(CPACK_PACKAGE_DESCRIPTION "Testora is an importer module (testora.so) that draws SMPTE colour bars and
renders a steady tone or a channel-identification signal. testora-host loads
it as a host does: it exports bars-and-tone clips (ProRes, DNxHR, FFV1, v210),
edits the clip's stored settings, and reads clips back to say what a chain
did to the bars and the signal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library's links name: Qt's platform plug-ins, and the font the
# export burns text in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${TESTORA_INSTALL_LIBDIR})
include(CPack)
