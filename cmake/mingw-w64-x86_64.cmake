# Cross build for 64-bit Windows with MinGW-w64, tests run under Wine.
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The POSIX thread model of the compiler is the one whose libstdc++ has std::thread and
# std::mutex; the win32 model lacks them in this GCC.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QEV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QEV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry the compiler's run-time libraries, so they start without extra DLLs
# beside them (libgcc, libstdc++ and winpthread are linked in statically).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release programs are shipped: stripped of their symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Every test program runs under Wine, in the build tree's own prefix, with no display: the
# prefix must not open a window nor ask to install anything.
set(QEV_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${QEV_WINEPREFIX})
