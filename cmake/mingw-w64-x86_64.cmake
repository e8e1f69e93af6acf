# Cross-builds the Windows programs on Linux with mingw-w64, the POSIX-threads flavour (std::thread
# and std::mutex need it). Used by `make windows`: cmake -DCMAKE_TOOLCHAIN_FILE=this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARVOK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARVOK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVOK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVOK_MINGW_PREFIX}-windres)

# Libraries and headers of the target only; programs (the emulator, scripts) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVOK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
