# Cross-compiles Velmo for Windows x64 with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix).
# The -posix compilers carry std::thread and std::mutex; everything links statically so that the
# programs run on a Windows machine that has nothing installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMO_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VELMO_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELMO_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# Only the MinGW sysroot and the folders given explicitly (CMAKE_PREFIX_PATH) are searched: the
# host's /usr/include and /usr/lib hold Linux builds.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine on the build machine.
find_program(VELMO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELMO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMO_WINE})
endif()

# Folders of libraries cross-built for Windows (GEOS) and of the header-only libraries taken from
# Debian (scripts/build-windows.sh passes them); searched besides the MinGW sysroot.
if(VELMO_WIN_PREFIXES)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VELMO_WIN_PREFIXES})
endif()
