# Toolchain of the windows-cross preset: the MinGW-w64 toolchain file of the Windows sysroot
# that scripts/windows-sysroot.sh unpacks or builds into a cache outside the clone. Its folder
# comes from ZT_WINDOWS_SYSROOT (the environment at the first configure, then the cache).
if(NOT ZT_WINDOWS_SYSROOT AND DEFINED ENV{ZT_WINDOWS_SYSROOT})
  set(ZT_WINDOWS_SYSROOT "$ENV{ZT_WINDOWS_SYSROOT}" CACHE PATH "The Windows sysroot (scripts/windows-sysroot.sh prints it)")
endif()
if(NOT EXISTS "${ZT_WINDOWS_SYSROOT}/toolchain-mingw64.cmake")
  message(FATAL_ERROR "No Windows sysroot at '${ZT_WINDOWS_SYSROOT}': set ZT_WINDOWS_SYSROOT to the folder "
                      "scripts/windows-sysroot.sh prints, or run scripts/build-windows.sh, which does it all.")
endif()
# try_compile projects read this file again and need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZT_WINDOWS_SYSROOT)
include("${ZT_WINDOWS_SYSROOT}/toolchain-mingw64.cmake")
