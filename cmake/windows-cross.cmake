# The 32-bit Windows binaries, seen from the main build.
#
# The main build cross-compiles the same sources with the mingw-w64 toolchain
# into windows/ (a second CMake build with cmake/i686-w64-mingw32.cmake, run
# at every build), tests the binaries there under Wine, and gathers them with
# a note for host authors into windows-release/ (target windows-release).
#
# Without the cross compiler, or without Wine able to run 32-bit programs,
# the tests that need them are reported as skipped, each saying what is
# missing: run-tests installs both when it runs as root.
include(ExternalProject)

find_program(PLUMAR_MINGW_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
find_program(PLUMAR_MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump)
find_program(PLUMAR_MINGW_STRIP NAMES i686-w64-mingw32-strip)
find_program(PLUMAR_WINE NAMES wine)
find_program(PLUMAR_WINESERVER NAMES wineserver)

set(PLUMAR_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
set(PLUMAR_WINDOWS_BIN ${PLUMAR_WINDOWS_DIR}/bin)
set(PLUMAR_WINDOWS_RELEASE ${PROJECT_BINARY_DIR}/windows-release)
set(PLUMAR_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(skipped 77)

# A test that only says why it cannot run, and is reported as skipped.
function(plumar_skipped_test name why)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit ${skipped}" sh "${why}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${skipped})
endfunction()

if(NOT PLUMAR_MINGW_CXX OR NOT PLUMAR_MINGW_OBJDUMP OR NOT PLUMAR_MINGW_STRIP)
  set(why "no mingw-w64 i686 cross compiler (Debian: g++-mingw-w64-i686; ./run-tests as root installs it)")
  message(WARNING "Windows build: ${why}; its tests are skipped")
  plumar_skipped_test(windows_binaries "${why}")
  add_custom_target(windows-release
    COMMAND ${CMAKE_COMMAND} -E echo "windows-release: ${why}"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

set(ledra_dll ${PLUMAR_WINDOWS_BIN}/ledra.dll)
set(plumar_dll ${PLUMAR_WINDOWS_BIN}/plumar.dll)
set(plumar_exe ${PLUMAR_WINDOWS_BIN}/plumar.exe)
ExternalProject_Add(plumar_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PLUMAR_WINDOWS_DIR}
  PREFIX ${PROJECT_BINARY_DIR}/windows-step
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DPLUMAR_BUILD_TESTS=${PLUMAR_BUILD_TESTS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ledra_dll} ${plumar_dll} ${plumar_exe})

# --- the export and import tables -------------------------------------------

# The kernel's operations and table, by the names the module binds.
set(kernel_names
  init_format pose_regle traitement_espaces fbouffe fbouffe_verif passe_code
  debut_gras debut_ital debut_soul debut_exp debut_ind debut_maj debut_cap debut_relief debut_ombre
  fin_gras fin_ital fin_soul fin_exp fin_ind fin_maj fin_cap fin_relief fin_ombre
  change_corps debut_centre fin_centre pose_marge_g pose_marge_d pose_marge2_g fin_marge2
  avance_marge2 recul ASC2INT)
# Our kernel's own extension for the choice of code page (ledra/ledra_charset.h).
set(kernel_extension_names ledra_use_charset ledra_charset_entry)

function(plumar_pe_test name binary exports import_dlls)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${PLUMAR_MINGW_OBJDUMP} -DBINARY=${binary}
      "-DEXPORTS=${exports}" "-DIMPORT_DLLS=${import_dlls}" ${ARGN}
      -P ${PROJECT_SOURCE_DIR}/tests/windows/check_pe.cmake)
endfunction()

plumar_pe_test(windows_ledra_tables ${ledra_dll} "${kernel_names};${kernel_extension_names}"
  "KERNEL32.dll;msvcrt.dll")
plumar_pe_test(windows_plumar_tables ${plumar_dll} "_DLL_enum" "KERNEL32.dll;msvcrt.dll;ledra.dll"
  -DKERNEL=${ledra_dll})
# The host reaches the module through the loader only.
plumar_pe_test(windows_host_tables ${plumar_exe} "" "KERNEL32.dll;msvcrt.dll")

# --- under Wine -----------------------------------------------------------------

set(wine_env
  WINEPREFIX=${PLUMAR_WINE_PREFIX} WINEARCH=win32 WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=) # no Mono or Gecko installer on a new prefix

# Debian's wine runs 32-bit programs only with wine32 (the i386 package).
if(PLUMAR_WINE AND EXISTS /usr/lib/wine/wine64 AND NOT EXISTS /usr/lib/wine/wine)
  set(PLUMAR_WINE_WHY "Wine cannot run 32-bit programs: wine32 is missing (Debian: dpkg --add-architecture i386, then wine32:i386; ./run-tests as root installs it)")
elseif(NOT PLUMAR_WINE OR NOT PLUMAR_WINESERVER)
  set(PLUMAR_WINE_WHY "no Wine (Debian: wine and wine32:i386; ./run-tests as root installs them)")
else()
  set(PLUMAR_WINE_WHY "")
endif()

# plumar_wine_test(name COMMAND program args...): a test that runs under Wine
# in the build's own prefix, or is skipped without Wine.
function(plumar_wine_test name)
  if(PLUMAR_WINE_WHY)
    plumar_skipped_test(${name} "${PLUMAR_WINE_WHY}")
    return()
  endif()
  add_test(NAME ${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_REQUIRED wine)
endfunction()

if(PLUMAR_WINE_WHY)
  message(WARNING "Windows tests under Wine: ${PLUMAR_WINE_WHY}; they are skipped")
else()
  # Wine starts once for all the tests that need it and stops after the last.
  add_test(NAME windows_wine_start COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/start-wine)
  add_test(NAME windows_wine_stop COMMAND ${PLUMAR_WINESERVER} -k)
  set_tests_properties(windows_wine_start PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_SETUP wine)
  set_tests_properties(windows_wine_stop PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_CLEANUP wine)
endif()

# The catalogue as a host that loads plumar.dll with LoadLibrary reads it.
plumar_wine_test(windows_catalogue COMMAND ${PLUMAR_WINE} ${PLUMAR_WINDOWS_BIN}/catalogue_probe.exe)

# Any ledra.dll with the kernel's exports stands in for ours: beside a copy
# of plumar.dll, one that refuses every conversion.
plumar_wine_test(windows_stand_in_kernel
  COMMAND ${PLUMAR_WINE} ${plumar_exe} --module ${PLUMAR_WINDOWS_BIN}/refusing/plumar.dll
    convert -o ${CMAKE_CURRENT_BINARY_DIR}/windows_stand_in_kernel.stream ${PROJECT_SOURCE_DIR}/samples/report-v6.doc)
if(NOT PLUMAR_WINE_WHY)
  set_tests_properties(windows_stand_in_kernel PROPERTIES PASS_REGULAR_EXPRESSION "the kernel refused to convert it")
endif()

# Names outside the ANSI code page, in files and folders: é, ā, ∞, Ω, 日本語
# and an emoji, beside the files of their best-fit names.
plumar_wine_test(windows_host_names
  COMMAND ${CMAKE_COMMAND} -DWINE=${PLUMAR_WINE} -DWINDOWS_HOST=${plumar_exe}
    -DSAMPLE=${PROJECT_SOURCE_DIR}/samples/report-v6.doc
    -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/expected/report-v6.stream
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/windows_host_names -P ${PROJECT_SOURCE_DIR}/tests/windows/names.cmake)

# plumar.exe against the Linux plumar: the catalogue listed, and every sample
# converted, byte for byte the same.
file(GLOB samples CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/samples/*.doc ${PROJECT_SOURCE_DIR}/samples/*.bat ${PROJECT_SOURCE_DIR}/samples/*.lig)
foreach(what lists samples)
  if(what STREQUAL lists)
    set(given -DLISTS=ON)
  else()
    string(REPLACE ";" "|" sample_list "${samples}") # one argument of the test
    set(given "-DSAMPLES=${sample_list}")
  endif()
  plumar_wine_test(windows_host_${what}
    COMMAND ${CMAKE_COMMAND} -DLINUX_HOST=$<TARGET_FILE:plumar_host> -DWINE=${PLUMAR_WINE}
      -DWINDOWS_HOST=${plumar_exe} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/windows_host_${what}
      ${given} -P ${PROJECT_SOURCE_DIR}/tests/windows/compare_hosts.cmake)
endforeach()

# --- the release folder ---------------------------------------------------------

# Built with everything else; `--target windows-release` builds it alone.
set(release_name plumar-${PROJECT_VERSION}-win32)
set(release_dir ${PLUMAR_WINDOWS_RELEASE}/${release_name})
set(release_binaries ${plumar_dll} ${ledra_dll} ${plumar_exe})
set(strip_steps "")
foreach(binary IN LISTS release_binaries)
  get_filename_component(name ${binary} NAME)
  list(APPEND strip_steps COMMAND ${PLUMAR_MINGW_STRIP} --strip-all -o ${release_dir}/${name} ${binary})
endforeach()
add_custom_target(windows-release ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PLUMAR_WINDOWS_RELEASE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
  ${strip_steps}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/windows-host.txt ${release_dir}/README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${PLUMAR_WINDOWS_RELEASE}
    ${CMAKE_COMMAND} -E tar cf ${release_name}.zip --format=zip ${release_name}
  COMMENT "The Windows release: ${release_dir} and ${release_name}.zip"
  VERBATIM)
add_dependencies(windows-release plumar_windows)

# The folder's binaries, stripped, on their own: the tables, and plumar.exe
# with the module and kernel beside it.
plumar_pe_test(windows_release_tables ${release_dir}/plumar.dll "_DLL_enum" "KERNEL32.dll;msvcrt.dll;ledra.dll"
  -DKERNEL=${release_dir}/ledra.dll)
plumar_wine_test(windows_release_host
  COMMAND ${CMAKE_COMMAND} -DLINUX_HOST=$<TARGET_FILE:plumar_host> -DWINE=${PLUMAR_WINE}
    -DWINDOWS_HOST=${release_dir}/plumar.exe -DWORK=${CMAKE_CURRENT_BINARY_DIR}/windows_release_host
    -DLISTS=ON -DSAMPLES=${PROJECT_SOURCE_DIR}/samples/report-v6.doc
    -P ${PROJECT_SOURCE_DIR}/tests/windows/compare_hosts.cmake)

# Each looks for copies of pipes left in Wine's temporary folder, so they do
# not convert at the same time.
if(NOT PLUMAR_WINE_WHY)
  set_tests_properties(windows_host_samples windows_release_host PROPERTIES RESOURCE_LOCK wine_temporary_folder)
endif()
