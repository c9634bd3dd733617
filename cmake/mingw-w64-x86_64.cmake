# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix thread
# model, for std::thread and std::mutex). The programs are linked statically,
# so they need no DLL beyond Windows' own; the tests run under wine through
# scripts/wine-run.sh.
#
#   cmake --preset windows     (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLORA_MINGW_TRIPLET}-windres)

# Libraries, headers and CMake packages come from the cross sysroot only;
# programs (tools run during the build) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PELLORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthreads linked in: nothing to ship next to the
# programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's discovery) run under wine, in a prefix of
# the build's own.
get_filename_component(PELLORA_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELLORA_WINE_RUN} --test)
