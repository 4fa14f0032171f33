# The 32-bit Windows build (cmake/i686-w64-mingw32.cmake): what the Windows
# binaries need beyond the common targets.
#
# - The DLLs are named as a host and the module load them: plumar.dll and
#   ledra.dll, with no "lib" prefix.
# - plumar.dll's export table is module/plumar.def: _DLL_enum and nothing else.
# - Host, module and kernel all use msvcrt.dll, so that a FILE opened by one is
#   the same object for the others; libgcc and libstdc++ are linked statically
#   (the toolchain file), so no other run-time DLL is needed.
set_target_properties(ledra plumar PROPERTIES PREFIX "")
target_sources(plumar PRIVATE ${PROJECT_SOURCE_DIR}/module/plumar.def)

if(PLUMAR_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
