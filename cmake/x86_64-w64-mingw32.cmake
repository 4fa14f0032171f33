# The 64-bit Windows build, cross-compiled with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64):
#
#   cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# The main build does this itself, into build/windows64 (cmake/windows-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLUMAR_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
