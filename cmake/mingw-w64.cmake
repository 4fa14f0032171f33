# What the two Windows toolchain files share: Debian's mingw-w64 compilers
# for the triplet PLUMAR_MINGW_TRIPLET, windres for the version resources,
# and the run-time libraries linked so that msvcrt.dll is the only one a
# binary needs.
set(CMAKE_SYSTEM_NAME Windows)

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
