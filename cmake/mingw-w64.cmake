# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads, so that std::thread
# and std::mutex work). Libraries are looked up only in the Windows toolchain's prefix, which
# scripts/windows.sh passes as CMAKE_PREFIX_PATH (or WINDOWS_DEPS_PREFIX in the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

if(NOT WINDOWS_DEPS_PREFIX AND DEFINED ENV{WINDOWS_DEPS_PREFIX})
  set(WINDOWS_DEPS_PREFIX $ENV{WINDOWS_DEPS_PREFIX})
endif()
# Ours first: Debian ships a few MinGW libraries too (zlib1.dll), in other versions.
set(CMAKE_FIND_ROOT_PATH ${WINDOWS_DEPS_PREFIX} /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries' .pc files, never the machine's own.
if(WINDOWS_DEPS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${WINDOWS_DEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
