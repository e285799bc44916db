# 64-bit Windows with mingw-w64 (Debian's posix-threads compilers), run
# under wine: cmake --preset windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESTORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESTORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESTORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESTORA_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${TESTORA_MINGW_TRIPLE}-objdump)

# Libraries and packages come from the cross toolchain's own tree only;
# programs (the build's tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESTORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthreads) linked into every
# program and library: nothing to ship beside them, and each DLL unwinds
# with the system's table-based exceptions. A library exports its own
# symbols only, never the runtime's (each has its own copy).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")

# Tests and test discovery run the programs under wine.
find_program(TESTORA_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TESTORA_WINE})
