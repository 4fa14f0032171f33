# The Windows binaries, 32-bit and 64-bit, seen from the main build.
#
# The main build cross-compiles the same sources with the mingw-w64
# toolchains into windows/ (i686) and windows64/ (x86_64): a second and a
# third CMake build, with cmake/i686-w64-mingw32.cmake and
# cmake/x86_64-w64-mingw32.cmake, run again whenever a source of theirs
# changes. It tests the binaries
# there under Wine, 32-bit ones in a 32-bit prefix and 64-bit ones with
# Wine's 64-bit loader in a 64-bit prefix, and gathers each set with the
# headers and a note for host authors into windows-release/, a folder and a
# zip each (target windows-release).
#
# Without a cross compiler, or without the Wine that runs its programs, the
# tests that need them are reported as skipped, each saying what is missing:
# run-tests installs them when it runs as root.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/skipped_test.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sub_build_sources.cmake)

# What the Windows builds compile: the three binaries, the stand-in hosts.
set(plumar_windows_folders converters data docs examples formats frame host kernel ledra module reader stream
  tests/support tests/windows writers)

find_program(PLUMAR_WINE NAMES wine)
find_program(PLUMAR_WINESERVER NAMES wineserver)
# Debian's wine64 puts the 64-bit loader beside the 32-bit one, off the PATH.
find_program(PLUMAR_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)

set(PLUMAR_WINDOWS_RELEASE ${PROJECT_BINARY_DIR}/windows-release)
# The kernel's operations and table, by the names the module binds.
set(kernel_names
  init_format pose_regle traitement_espaces fbouffe fbouffe_verif passe_code
  debut_gras debut_ital debut_soul debut_exp debut_ind debut_maj debut_cap debut_relief debut_ombre
  fin_gras fin_ital fin_soul fin_exp fin_ind fin_maj fin_cap fin_relief fin_ombre
  change_corps debut_centre fin_centre pose_marge_g pose_marge_d pose_marge2_g fin_marge2
  avance_marge2 recul ASC2INT)
# Our kernel's own extensions: the choice of code page (ledra/include/plumar/ledra_charset.h) and
# the promise of its single space (kernel/plumar/ledra.h).
set(kernel_extension_names ledra_use_charset ledra_charset_entry ledra_plain_single_space)

# The samples every Windows host is compared on.
file(GLOB samples CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/samples/*.doc ${PROJECT_SOURCE_DIR}/samples/*.bat ${PROJECT_SOURCE_DIR}/samples/*.lig)

# The binaries of every release, by their file names.
set(plumar_windows_binaries plumar.dll ledra.dll plumar.exe)

# The helpers below read the variables of the plumar_windows_build() call
# they are used in: objdump, pe_format, wine_why, wine_env and suffix.

# Checks a binary's export and import tables (tests/windows/check_pe.cmake).
function(plumar_pe_test name binary exports import_dlls)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} -DFORMAT=${pe_format} -DBINARY=${binary}
      "-DEXPORTS=${exports}" "-DIMPORT_DLLS=${import_dlls}" ${ARGN}
      -P ${PROJECT_SOURCE_DIR}/tests/windows/check_pe.cmake)
endfunction()

# plumar_wine_test(name COMMAND program args...): a test that runs under Wine
# in the build's own prefix, or is skipped without Wine.
function(plumar_wine_test name)
  if(wine_why)
    plumar_skipped_test(${name} "${wine_why}")
    return()
  endif()
  add_test(NAME ${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_REQUIRED wine${suffix})
endfunction()

add_custom_target(windows-release)

# One Windows build, its tests and its release. `bits` is 32 or 64; the
# 32-bit build's tests are named windows_*, the 64-bit build's windows64_*.
function(plumar_windows_build bits)
  if(bits EQUAL 32)
    set(triplet i686-w64-mingw32)
    set(debian_compiler g++-mingw-w64-i686)
    set(suffix "")
    set(release_name plumar-${PROJECT_VERSION}-win32)
    set(pe_format pei-i386)
    set(row_size 77)
    set(flag_at 73)
  else()
    set(triplet x86_64-w64-mingw32)
    set(debian_compiler g++-mingw-w64-x86-64)
    set(suffix 64)
    set(release_name plumar-${PROJECT_VERSION}-win64)
    set(pe_format pei-x86-64)
    set(row_size 81)
    set(flag_at 77)
  endif()
  set(t windows${suffix}) # the tests' prefix
  set(windows_dir ${PROJECT_BINARY_DIR}/windows${suffix})
  set(windows_bin ${windows_dir}/bin)
  set(wine_prefix ${PROJECT_BINARY_DIR}/wine-prefix${suffix})

  find_program(PLUMAR_MINGW${bits}_CXX NAMES ${triplet}-g++-win32 ${triplet}-g++)
  find_program(PLUMAR_MINGW${bits}_OBJDUMP NAMES ${triplet}-objdump)
  find_program(PLUMAR_MINGW${bits}_STRIP NAMES ${triplet}-strip)
  find_program(PLUMAR_MINGW${bits}_WINDRES NAMES ${triplet}-windres)
  set(objdump ${PLUMAR_MINGW${bits}_OBJDUMP})
  set(strip ${PLUMAR_MINGW${bits}_STRIP})
  if(NOT PLUMAR_MINGW${bits}_CXX OR NOT objdump OR NOT strip OR NOT PLUMAR_MINGW${bits}_WINDRES)
    set(why "no mingw-w64 ${triplet} cross compiler (Debian: ${debian_compiler}; ./run-tests as root installs it)")
    message(WARNING "${bits}-bit Windows build: ${why}; its tests are skipped")
    plumar_skipped_test(${t}_binaries "${why}")
    add_custom_target(windows-release-${bits}
      COMMAND ${CMAKE_COMMAND} -E echo "windows-release: ${why}"
      COMMAND ${CMAKE_COMMAND} -E false)
    add_dependencies(windows-release windows-release-${bits})
    return()
  endif()

  set(ledra_dll ${windows_bin}/ledra.dll)
  set(plumar_dll ${windows_bin}/plumar.dll)
  set(plumar_exe ${windows_bin}/plumar.exe)
  ExternalProject_Add(plumar_windows${suffix}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_dir}
    PREFIX ${PROJECT_BINARY_DIR}/windows${suffix}-step
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${triplet}.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DPLUMAR_BUILD_TESTS=${PLUMAR_BUILD_TESTS}
      -DPLUMAR_WERROR=${PLUMAR_WERROR}
    BUILD_ALWAYS OFF
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ledra_dll} ${plumar_dll} ${plumar_exe})
  plumar_sub_build_depends(plumar_windows${suffix} ${plumar_windows_folders})

  # --- the export and import tables -----------------------------------------

  plumar_pe_test(${t}_ledra_tables ${ledra_dll} "${kernel_names};${kernel_extension_names}"
    "KERNEL32.dll;msvcrt.dll")
  plumar_pe_test(${t}_plumar_tables ${plumar_dll} "_DLL_enum" "KERNEL32.dll;msvcrt.dll;ledra.dll"
    -DKERNEL=${ledra_dll})
  # The host reaches the module through the loader only.
  plumar_pe_test(${t}_host_tables ${plumar_exe} "" "KERNEL32.dll;msvcrt.dll")

  # --- under Wine -------------------------------------------------------------

  if(bits EQUAL 32)
    set(wine ${PLUMAR_WINE})
    set(wine_env WINEPREFIX=${wine_prefix} WINEARCH=win32)
    # Debian's wine runs 32-bit programs only with wine32 (the i386 package).
    if(PLUMAR_WINE AND EXISTS /usr/lib/wine/wine64 AND NOT EXISTS /usr/lib/wine/wine)
      set(wine_why "Wine cannot run 32-bit programs: wine32 is missing (Debian: dpkg --add-architecture i386, then wine32:i386; ./run-tests as root installs it)")
    elseif(NOT PLUMAR_WINE OR NOT PLUMAR_WINESERVER)
      set(wine_why "no Wine (Debian: wine and wine32:i386; ./run-tests as root installs them)")
    else()
      set(wine_why "")
    endif()
  else()
    set(wine ${PLUMAR_WINE64})
    set(wine_env WINEPREFIX=${wine_prefix} WINEARCH=win64)
    if(NOT PLUMAR_WINE OR NOT PLUMAR_WINESERVER OR NOT PLUMAR_WINE64)
      set(wine_why "no 64-bit Wine (Debian: wine and wine64; ./run-tests as root installs them)")
    else()
      set(wine_why "")
    endif()
  endif()
  list(APPEND wine_env WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=) # no Mono or Gecko installer on a new prefix

  if(wine_why)
    message(WARNING "${bits}-bit Windows tests under Wine: ${wine_why}; they are skipped")
  else()
    # Wine starts once for all the tests that need it and stops after the last.
    add_test(NAME ${t}_wine_start COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/start-wine)
    add_test(NAME ${t}_wine_stop COMMAND ${PLUMAR_WINESERVER} -k)
    set_tests_properties(${t}_wine_start PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_SETUP wine${suffix})
    set_tests_properties(${t}_wine_stop PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_CLEANUP wine${suffix})
  endif()

  # The catalogue as a host that loads plumar.dll with LoadLibrary reads it.
  plumar_wine_test(${t}_catalogue COMMAND ${wine} ${windows_bin}/catalogue_probe.exe)
  if(NOT wine_why)
    set_tests_properties(${t}_catalogue PROPERTIES
      PASS_REGULAR_EXPRESSION "5 rows of ${row_size} bytes in each language, as a ${bits}-bit host")
  endif()

  # Any ledra.dll with the kernel's exports stands in for ours: beside a copy
  # of plumar.dll, one that refuses every conversion.
  plumar_wine_test(${t}_stand_in_kernel
    COMMAND ${wine} ${plumar_exe} --module ${windows_bin}/refusing/plumar.dll
      convert -o ${CMAKE_CURRENT_BINARY_DIR}/${t}_stand_in_kernel.stream ${PROJECT_SOURCE_DIR}/samples/report-v6.doc)
  if(NOT wine_why)
    set_tests_properties(${t}_stand_in_kernel PROPERTIES PASS_REGULAR_EXPRESSION "the kernel refused to convert it")
  endif()

  # The frame takes the promise of the ledra.dll it is bound to, and that one
  # only: ours has it, the stand-in has not.
  plumar_wine_test(${t}_kernel_promise COMMAND ${wine} ${windows_bin}/promise_probe.exe)
  plumar_wine_test(${t}_stand_in_promise COMMAND ${wine} ${windows_bin}/refusing/promise_probe.exe)
  if(NOT wine_why)
    set_tests_properties(${t}_kernel_promise PROPERTIES PASS_REGULAR_EXPRESSION "^promised")
    set_tests_properties(${t}_stand_in_promise PROPERTIES PASS_REGULAR_EXPRESSION "^no promise")
  endif()

  # Names outside the ANSI code page, in files and folders: é, ā, ∞, Ω,
  # 日本語 and an emoji, beside the files of their best-fit names.
  plumar_wine_test(${t}_host_names
    COMMAND ${CMAKE_COMMAND} -DWINE=${wine} -DWINDOWS_HOST=${plumar_exe}
      -DSAMPLE=${PROJECT_SOURCE_DIR}/samples/report-v6.doc
      -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/expected/report-v6.stream
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${t}_host_names -P ${PROJECT_SOURCE_DIR}/tests/windows/names.cmake)

  # plumar.exe against the Linux plumar: the catalogue listed, and every
  # sample converted, byte for byte the same.
  foreach(what lists samples)
    if(what STREQUAL lists)
      set(given -DLISTS=ON)
    else()
      string(REPLACE ";" "|" sample_list "${samples}") # one argument of the test
      set(given "-DSAMPLES=${sample_list}")
    endif()
    plumar_wine_test(${t}_host_${what}
      COMMAND ${CMAKE_COMMAND} -DLINUX_HOST=$<TARGET_FILE:plumar_host> -DWINE=${wine}
        -DWINDOWS_HOST=${plumar_exe} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${t}_host_${what}
        ${given} -P ${PROJECT_SOURCE_DIR}/tests/windows/compare_hosts.cmake)
  endforeach()

  # The word processor forms: RTF as the Linux host writes it; ODT and DOCX
  # are not in this build and say so.
  plumar_wine_test(${t}_host_word_forms
    COMMAND ${CMAKE_COMMAND} -DLINUX_HOST=$<TARGET_FILE:plumar_host> -DWINE=${wine}
      -DWINDOWS_HOST=${plumar_exe} -DSAMPLE=${PROJECT_SOURCE_DIR}/samples/letter-v4.doc
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${t}_host_word_forms -P ${PROJECT_SOURCE_DIR}/tests/windows/word_forms.cmake)

  # --- the release folder -------------------------------------------------------

  # Built with everything else; `--target windows-release` builds it alone.
  set(release_dir ${PLUMAR_WINDOWS_RELEASE}/${release_name})
  set(readme ${PLUMAR_WINDOWS_RELEASE}/${release_name}-README.txt)
  set(PLUMAR_WINDOWS_BITS ${bits})
  math(EXPR PLUMAR_OTHER_BITS "96 - ${bits}")
  set(PLUMAR_ROW_SIZE ${row_size})
  math(EXPR PLUMAR_ADDRESS_SIZE "${bits} / 8")
  set(PLUMAR_FLAG_AT ${flag_at})
  set(PLUMAR_MINGW_TRIPLET ${triplet})
  configure_file(${PROJECT_SOURCE_DIR}/docs/windows-host.txt ${readme} @ONLY)
  set(strip_steps "")
  set(release_inputs ${readme} ${PROJECT_SOURCE_DIR}/module/plumar/plumar.h ${PROJECT_SOURCE_DIR}/kernel/plumar/ledra.h
    ${PROJECT_SOURCE_DIR}/examples/msvcrt-host.c)
  foreach(name IN LISTS plumar_windows_binaries)
    list(APPEND strip_steps COMMAND ${strip} --strip-all -o ${release_dir}/${name} ${windows_bin}/${name})
    list(APPEND release_inputs ${windows_bin}/${name})
  endforeach()
  # Made again only when a file in it changed: a build with nothing to do
  # leaves the folder alone, even while tests read it.
  add_custom_command(OUTPUT ${release_dir}.zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_dir} ${release_dir}.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}
    ${strip_steps}
    COMMAND ${CMAKE_COMMAND} -E copy ${readme} ${release_dir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/module/plumar/plumar.h ${PROJECT_SOURCE_DIR}/kernel/plumar/ledra.h
      ${PROJECT_SOURCE_DIR}/examples/msvcrt-host.c ${release_dir}
    COMMAND ${CMAKE_COMMAND} -E chdir ${PLUMAR_WINDOWS_RELEASE}
      ${CMAKE_COMMAND} -E tar cf ${release_name}.zip --format=zip ${release_name}
    DEPENDS ${release_inputs}
    COMMENT "The ${bits}-bit Windows release: ${release_dir} and ${release_name}.zip"
    VERBATIM)
  add_custom_target(windows-release-${bits} ALL DEPENDS ${release_dir}.zip)
  add_dependencies(windows-release-${bits} plumar_windows${suffix})
  add_dependencies(windows-release windows-release-${bits})

  # The folder's binaries, stripped, on their own: the tables, their version
  # resources as Windows reads them, and plumar.exe with the module and
  # kernel beside it.
  plumar_pe_test(${t}_release_tables ${release_dir}/plumar.dll "_DLL_enum" "KERNEL32.dll;msvcrt.dll;ledra.dll"
    -DKERNEL=${release_dir}/ledra.dll)
  plumar_wine_test(${t}_release_host
    COMMAND ${CMAKE_COMMAND} -DLINUX_HOST=$<TARGET_FILE:plumar_host> -DWINE=${wine}
      -DWINDOWS_HOST=${release_dir}/plumar.exe -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${t}_release_host
      -DLISTS=ON -DSAMPLES=${PROJECT_SOURCE_DIR}/samples/report-v6.doc
      -P ${PROJECT_SOURCE_DIR}/tests/windows/compare_hosts.cmake)
  set(release_binaries "")
  foreach(name IN LISTS plumar_windows_binaries)
    list(APPEND release_binaries ${release_dir}/${name})
  endforeach()
  plumar_wine_test(${t}_release_versions
    COMMAND ${wine} ${windows_bin}/version_probe.exe ${PROJECT_VERSION} ${release_binaries})
  add_test(NAME ${t}_release_contents
    COMMAND ${CMAKE_COMMAND} -DZIP=${release_dir}.zip -DNAME=${release_name}
      "-DEXPECTED=${plumar_windows_binaries};plumar.h;ledra.h;msvcrt-host.c;README.txt"
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${t}_release_contents
      -P ${PROJECT_SOURCE_DIR}/tests/windows/check_zip.cmake)

  # A host hands the module msvcrt.dll's streams, taken at run time: the
  # example, built with msvcrt.dll and, as a recent Visual C++ builds a host,
  # with the Universal CRT, converting a sample as the Linux host does.
  foreach(crt msvcrt ucrt)
    if(crt STREQUAL msvcrt)
      set(name msvcrt-host)
      set(given "")
    else()
      set(name msvcrt-host-ucrt)
      set(given -DUCRT=ON -DOBJDUMP=${objdump})
    endif()
    plumar_wine_test(${t}_${crt}_example_host
      COMMAND ${CMAKE_COMMAND} -DWINE=${wine} -DHOST=${windows_bin}/${name}.exe ${given}
        -DSAMPLE=${PROJECT_SOURCE_DIR}/samples/report-v6.doc
        -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/expected/report-v6.stream
        -DOTHER=${PROJECT_SOURCE_DIR}/samples/notes-v23.bat
        -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${t}_${crt}_example_host
        -P ${PROJECT_SOURCE_DIR}/tests/windows/run_msvcrt_host.cmake)
  endforeach()

  # Each looks for copies of pipes left in Wine's temporary folder, so they
  # do not convert at the same time.
  if(NOT wine_why)
    set_tests_properties(${t}_host_samples ${t}_release_host PROPERTIES RESOURCE_LOCK wine${suffix}_temporary_folder)
  endif()
endfunction()

plumar_windows_build(32)
plumar_windows_build(64)
