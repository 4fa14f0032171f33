# The Windows builds (cmake/i686-w64-mingw32.cmake, cmake/x86_64-w64-mingw32.cmake):
# what the Windows binaries need beyond the common targets.
#
# - The DLLs are named as a host and the module load them: plumar.dll and
#   ledra.dll, with no "lib" prefix.
# - plumar.dll's export table is module/plumar.def: _DLL_enum and nothing else.
# - Host, module and kernel all use msvcrt.dll, so that a FILE opened by one is
#   the same object for the others; libgcc and libstdc++ are linked statically
#   (the toolchain files), so no other run-time DLL is needed.
# - Each carries a version resource with the project's version.
enable_language(C)
enable_language(RC)

set_target_properties(ledra plumar PROPERTIES PREFIX "")
target_sources(plumar PRIVATE ${PROJECT_SOURCE_DIR}/module/plumar.def)

# plumar_version_resource(target file type description)
function(plumar_version_resource target file type description)
  set(PLUMAR_RC_FILE ${file})
  get_filename_component(PLUMAR_RC_NAME ${file} NAME_WE)
  set(PLUMAR_RC_TYPE ${type})
  set(PLUMAR_RC_DESCRIPTION "${description}")
  set(rc ${PROJECT_BINARY_DIR}/version/${file}.rc) # plumar.dll and plumar.exe: one each
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
plumar_version_resource(plumar plumar.dll VFT_DLL "Plumar converter module: Plumar word processor documents into a conversion host's stream")
plumar_version_resource(ledra ledra.dll VFT_DLL "Ledra, the conversion kernel of the Plumar converter module")
plumar_version_resource(plumar_host plumar.exe VFT_APP "Plumar command-line conversion host")

# The example of a host that gives the module msvcrt.dll's streams, whatever
# C library it is built with (examples/msvcrt-host.c).
add_executable(msvcrt-host ${PROJECT_SOURCE_DIR}/examples/msvcrt-host.c)
target_include_directories(msvcrt-host PRIVATE ${PROJECT_SOURCE_DIR}/module/plumar ${PROJECT_SOURCE_DIR}/kernel/plumar)
target_link_libraries(msvcrt-host PRIVATE plumar_warnings)
add_dependencies(msvcrt-host plumar)

# The same example as a host that a recent Visual C++ builds: linked with the
# Universal CRT (ucrtbase.dll, through the api-ms-win-crt DLLs) and not with
# msvcrt.dll, so that its own FILE is not the module's. The compiler driver's
# own link rules, printed by it, with the Universal CRT's library in place of
# msvcrt's, are handed back to it for this program alone.
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpspecs OUTPUT_VARIABLE plumar_link_rules RESULT_VARIABLE failed)
if(failed OR NOT plumar_link_rules MATCHES "-lmsvcrt" OR NOT EXISTS ${CMAKE_FIND_ROOT_PATH}/lib/libucrt.a)
  message(FATAL_ERROR "${CMAKE_C_COMPILER} cannot link with the Universal CRT (its link rules name no -lmsvcrt, or there is no libucrt.a)")
endif()
string(REPLACE "-lmsvcrt" "-lucrt" plumar_link_rules "${plumar_link_rules}")
file(WRITE ${PROJECT_BINARY_DIR}/ucrt-link-rules "${plumar_link_rules}")
add_executable(msvcrt-host-ucrt ${PROJECT_SOURCE_DIR}/examples/msvcrt-host.c)
target_include_directories(msvcrt-host-ucrt PRIVATE ${PROJECT_SOURCE_DIR}/module/plumar ${PROJECT_SOURCE_DIR}/kernel/plumar)
target_compile_definitions(msvcrt-host-ucrt PRIVATE _UCRT)
target_link_options(msvcrt-host-ucrt PRIVATE -specs=${PROJECT_BINARY_DIR}/ucrt-link-rules)
target_link_libraries(msvcrt-host-ucrt PRIVATE plumar_warnings)
add_dependencies(msvcrt-host-ucrt plumar)

if(PLUMAR_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
