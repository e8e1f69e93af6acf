# The Windows build, cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake): no Qt there, so the
# core, the Windows platform, zarvok-reserve.exe and their tests. Tests run under wine.

# Wide-character Windows API only, a system no older than Windows 10.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# Nothing to ship beside the .exe: the C++ and thread run-times linked in, no DLL but Windows' own.
add_link_options(-static)

if(CMAKE_CROSSCOMPILING)
  # Every test runs in the build folder's own wine prefix, made once by the first one to start;
  # a test that shows windows runs under wine-display, on a display and in a prefix of its own.
  set(ZARVOK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  foreach(script wine-run wine-display)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${CMAKE_BINARY_DIR}/${script} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  endforeach()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  set(ZARVOK_WINE_DISPLAY ${CMAKE_BINARY_DIR}/wine-display)
endif()

if(ZARVOK_TESTS)
  # GoogleTest from Debian's sources, built with the same compiler as the tests.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
