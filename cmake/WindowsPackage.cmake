# `make windows-package`: build/windows/zarvok-<version>-win64.zip, the two programs to run from
# any folder, and zarvok-<version>-setup.exe, the per-user installer made with NSIS. Included
# where zarvok.exe and its icon are defined.
set(package_name zarvok-${PROJECT_VERSION}-win64)
set(ZARVOK_PACKAGE_FILES ${CMAKE_BINARY_DIR}/${package_name})
# Also for the installer's test.
set(ZARVOK_SETUP ${CMAKE_BINARY_DIR}/zarvok-${PROJECT_VERSION}-setup.exe CACHE INTERNAL "")
set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
set(package_texts ${CMAKE_BINARY_DIR}/package-texts)

# The texts in Windows line endings, for Notepad.
function(zarvok_windows_text source target)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${target} "${text}")
endfunction()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
  ${package_texts}/README.txt.lf @ONLY)
zarvok_windows_text(${package_texts}/README.txt.lf ${package_texts}/README.txt)
zarvok_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${package_texts}/LICENSE.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/zarvok.nsi.in
  ${CMAKE_BINARY_DIR}/zarvok.nsi @ONLY)

find_program(ZARVOK_ZIP zip)
find_program(ZARVOK_MAKENSIS makensis)
add_custom_target(windows-package
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZARVOK_PACKAGE_FILES} ${package_zip} ${ZARVOK_SETUP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARVOK_PACKAGE_FILES}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zarvok> $<TARGET_FILE:zarvok-reserve>
          ${package_texts}/README.txt ${package_texts}/LICENSE.txt ${ZARVOK_PACKAGE_FILES}
  COMMAND ${ZARVOK_ZIP} -q -X -r ${package_zip} ${package_name}
  COMMAND ${ZARVOK_MAKENSIS} -V2 ${CMAKE_BINARY_DIR}/zarvok.nsi
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS zarvok zarvok-reserve ${ZARVOK_ICON}
  VERBATIM)
