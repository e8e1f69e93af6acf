# `make package` (in the build folder) or `cpack`: a Debian package of everything installed,
# build/zarvok_<version>_<arch>.deb.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvok)
set(CPACK_PACKAGE_VENDOR "The Zarvok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a reserve copy of chosen files up to date")
# The whole version: CPack's default leaves out the fourth number.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Zarvok copies chosen files into a reserve folder at a fixed interval, so\n"
  "that the reserve always holds the latest copy of each of them. Name a\n"
  "source folder, a reserve folder, the file extensions to reserve and an\n"
  "interval of 1 to 60 minutes, and press Start. A copy replaces the old one\n"
  "only once it is complete.\n"
  "\n"
  "The command zarvok-reserve runs the same copying without the window, for\n"
  "cron jobs and systemd timers.")
set(CPACK_PACKAGE_CONTACT "${ZARVOK_MAINTAINER}")
# Stripped as Debian strips its programs: symbols, and the sections naming the compiler.
set(CPACK_STRIP_FILES ON)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program $<TARGET_FILE_NAME:zarvok> $<TARGET_FILE_NAME:zarvok-reserve>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
# Two builds of one commit give the same bytes: files are dated by the last commit unless
# SOURCE_DATE_EPOCH says otherwise. Read when the package is made, so that it follows new commits.
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageDate.cmake.in PackageDate.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/PackageDate.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts, for its dialogs in the user's language; xdg-open, which opens the About link.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
