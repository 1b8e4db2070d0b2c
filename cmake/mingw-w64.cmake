# Cross-building for Windows with Debian's mingw-w64. The including toolchain
# file sets LUMORA_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: std::mutex and std::thread exist there (winpthreads,
# linked statically below), not in the win32 model of g++ 12.
set(CMAKE_C_COMPILER ${LUMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMORA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${LUMORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No Linux library may be picked up through pkg-config.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${LUMORA_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Programs and plug-ins run without the compiler's run-time DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests and build steps run the programs under Wine, quietly and in a prefix
# of the build tree's own, never the user's ~/.wine; in a Japanese locale, so
# that Wine's ANSI code page is 932, as on the systems the plug-ins were
# written for.
find_program(LUMORA_WINE wine)
if(LUMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine LANG=ja_JP.UTF-8
      LC_ALL=ja_JP.UTF-8 ${LUMORA_WINE})
endif()
# g++ 12 takes libstdc++'s own string concatenation for an overlapping copy
# at -O2 and above (a known false positive of that version).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
