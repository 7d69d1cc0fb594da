# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads flavour).
#
# TERRAVANE_WINDOWS_DEPS, when given, is one more root to find libraries and
# headers in (the static zlib, libpng and libtiff that
# scripts/build-windows-deps makes for the command-line host).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TERRAVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERRAVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERRAVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TERRAVANE_MINGW_PREFIX}-windres)
# try_compile projects read this file again without the cache: hand the
# variable on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TERRAVANE_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH ${TERRAVANE_WINDOWS_DEPS} /usr/${TERRAVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
