# The 32-bit Windows build, cross-compiled with Debian's mingw-w64 toolchain
# (g++-mingw-w64-i686):
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# The main build does this itself, into build/windows (cmake/windows-cross.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PLUMAR_MINGW_TRIPLET i686-w64-mingw32)

# The win32 thread model needs no winpthread DLL beside the binaries; the
# plain name is the same compiler on a default Debian set-up.
find_program(CMAKE_CXX_COMPILER NAMES ${PLUMAR_MINGW_TRIPLET}-g++-win32 ${PLUMAR_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${PLUMAR_MINGW_TRIPLET}-gcc-win32 ${PLUMAR_MINGW_TRIPLET}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${PLUMAR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLUMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only msvcrt.dll at run time: libgcc and libstdc++ go into each binary.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
