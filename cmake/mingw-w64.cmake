# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain; the tests
# run under Wine.
#
# The -posix compilers use winpthreads, which gives std::mutex and
# std::thread (GoogleTest needs them); the win32 thread model lacks both.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static run-time, so strbank.exe runs alone, without the MinGW DLLs
# (libstdc++, libgcc, winpthread) beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's "wine" picks wine64 when only the 64-bit loader is installed.
# WINEDEBUG=-all keeps Wine's own diagnostics out of the test output; the
# DLL overrides stop a fresh prefix from asking for Mono and Gecko.
# wine-run.sh runs a program again only when Wine itself failed it.
find_program(STRBANK_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(STRBANK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${STRBANK_WINE})
endif()
