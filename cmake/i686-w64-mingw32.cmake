# The 32-bit Windows build, cross-compiled with Debian's mingw-w64 toolchain
# (g++-mingw-w64-i686):
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# The main build does this itself, into build/windows (cmake/windows-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLUMAR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
