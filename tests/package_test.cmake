# Builds the Debian package from the build folder, as `cpack` does, and checks
# it as a user meets it: its control fields (dpkg-deb -I), its files (dpkg-deb
# -c), which must be exactly what the install rules install under /usr, and,
# unpacked into a folder of its own (dpkg -x), the host converting a sample
# with the packaged module and kernel, one version number throughout, and a
# host built against the packaged CMake package.
#   cmake -DBUILD_DIR= -DWORK= -DVERSION= -DLIBDIR= -DMANDIR= -DSAMPLE= -DEXPECTED=
#         -DCONSUMER_DIR= -P package_test.cmake
# Leaves the package as WORK/plumar.deb for the lintian test.
cmake_minimum_required(VERSION 3.16)

function(must)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "failed (${failed}): ${ARGN}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(tool dpkg dpkg-deb dpkg-shlibdeps)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message("skipped: no ${tool} (Debian: dpkg-dev; ./run-tests as root installs it)")
    return() # the test's SKIP_REGULAR_EXPRESSION
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
must(dpkg --print-architecture)
string(STRIP "${out}" arch)
set(deb ${WORK}/out/plumar_${VERSION}_${arch}.deb)
must(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}/out)
if(NOT EXISTS ${deb})
  file(GLOB made ${WORK}/out/*.deb)
  message(FATAL_ERROR "cpack made ${made}, not ${deb}")
endif()
file(RENAME ${deb} ${WORK}/plumar.deb)
set(deb ${WORK}/plumar.deb)
file(REMOVE_RECURSE ${WORK}/out)

# --- the control fields -----------------------------------------------------
must(dpkg-deb -I ${deb})
set(info "${out}")
foreach(field "Package: plumar" "Version: ${VERSION}" "Architecture: ${arch}" "Maintainer: [^\n]+<[^\n]+@[^\n]+>"
        "Section: [a-z]" "Description: [^\n]+\n  [^\n]")
  if(NOT info MATCHES "\n ${field}")
    message(FATAL_ERROR "the package's control has no '${field}':\n${info}")
  endif()
endforeach()
# dpkg-shlibdeps: the C and C++ libraries and libunistring (the host's case
# mapping), versioned, and not the package's own kernel, which it holds itself.
if(NOT info MATCHES "\n Depends: ([^\n]+)")
  message(FATAL_ERROR "the package depends on nothing:\n${info}")
endif()
set(depends "${CMAKE_MATCH_1}")
if(NOT depends MATCHES "libc6 \\(>= [0-9.]+\\)" OR NOT depends MATCHES "libstdc\\+\\+6 \\(>= [0-9.]+\\)"
   OR NOT depends MATCHES "libunistring[0-9]+ \\(>= [0-9.]+\\)" OR depends MATCHES "ledra|plumar")
  message(FATAL_ERROR "Depends: ${depends}")
endif()
foreach(control shlibs triggers md5sums)
  if(NOT info MATCHES " ${control} *\n")
    message(FATAL_ERROR "no ${control} in the package's control archive:\n${info}")
  endif()
endforeach()

# --- the files ----------------------------------------------------------------
# `dpkg-deb -c` lines end in the path, "./usr/...", and for a link " -> target".
must(dpkg-deb -c ${deb})
string(REGEX REPLACE "\n$" "" listing "${out}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(packaged "")
set(links "")
foreach(line IN LISTS listing)
  if(line MATCHES "^d") # folders
    continue()
  endif()
  if(NOT line MATCHES " \\./([^ ]+)( -> ([^ ]+))?$")
    message(FATAL_ERROR "not a dpkg-deb -c line: ${line}")
  endif()
  list(APPEND packaged ${CMAKE_MATCH_1})
  if(CMAKE_MATCH_3)
    list(APPEND links "${CMAKE_MATCH_1}>${CMAKE_MATCH_3}")
  endif()
endforeach()

# What the install rules put under /usr, every file and link.
set(ENV{DESTDIR} ${WORK}/installed)
must(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
unset(ENV{DESTDIR})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK}/installed ${WORK}/installed/*)
list(SORT installed)
list(SORT packaged)
if(NOT installed STREQUAL packaged)
  set(only_installed ${installed})
  set(only_packaged ${packaged})
  list(REMOVE_ITEM only_installed ${packaged})
  list(REMOVE_ITEM only_packaged ${installed})
  message(FATAL_ERROR "the package does not hold what the install rules install:\n"
    "  installed, not packaged: ${only_installed}\n  packaged, not installed: ${only_packaged}")
endif()
file(REMOVE_RECURSE ${WORK}/installed)

if(NOT LIBDIR MATCHES "^lib/[a-z0-9_]+-linux-gnu[a-z0-9]*$")
  message(FATAL_ERROR "the libraries go to usr/${LIBDIR}, not the multiarch folder "
    "(a build folder configured before the folder changed keeps it: cmake -U CMAKE_INSTALL_LIBDIR)")
endif()
set(lib usr/${LIBDIR})
foreach(expected
    usr/bin/plumar ${lib}/libplumar.so.${VERSION} ${lib}/libledra.so.${VERSION}
    usr/include/plumar/plumar.h usr/include/plumar/ledra.h usr/include/plumar/ledra_charset.h
    ${lib}/pkgconfig/plumar.pc ${lib}/cmake/plumar/plumarConfig.cmake ${lib}/cmake/plumar/plumarConfigVersion.cmake
    usr/${MANDIR}/man1/plumar.1.gz usr/share/doc/plumar/copyright usr/share/doc/plumar/changelog.gz)
  if(NOT expected IN_LIST packaged)
    message(FATAL_ERROR "not in the package: ${expected}")
  endif()
endforeach()
foreach(name plumar ledra)
  foreach(link "${lib}/lib${name}.so.0>lib${name}.so.${VERSION}" "${lib}/lib${name}.so>lib${name}.so.0")
    if(NOT link IN_LIST links)
      message(FATAL_ERROR "no link ${link} in the package; its links: ${links}")
    endif()
  endforeach()
endforeach()

# --- unpacked, and used ---------------------------------------------------------
set(root ${WORK}/root)
must(dpkg -x ${deb} ${root})
must(${root}/usr/bin/plumar --version)
if(NOT out STREQUAL "plumar ${VERSION}\n")
  message(FATAL_ERROR "the packaged plumar --version says: ${out}")
endif()
must(${root}/usr/bin/plumar list)
if(NOT out MATCHES "1  v6   Plumar 6 \\(demo\\)\n")
  message(FATAL_ERROR "the packaged plumar lists:\n${out}")
endif()
# --module names the packaged module: nothing of the build folder is used.
must(${root}/usr/bin/plumar --module ${root}/${lib}/libplumar.so convert ${SAMPLE} -o ${WORK}/sample.stream)
must(${CMAKE_COMMAND} -E compare_files ${WORK}/sample.stream ${EXPECTED})
must(readelf -d ${root}/${lib}/libplumar.so.${VERSION})
if(NOT out MATCHES "\\(SONAME\\)[^\n]*\\[libplumar\\.so\\.0\\]")
  message(FATAL_ERROR "the packaged module's soname is not libplumar.so.0:\n${out}")
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${root}/${lib}/pkgconfig)
  must(${PKG_CONFIG} --modversion plumar)
  if(NOT out STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config gives the version ${out}")
  endif()
endif()
file(READ ${root}/${lib}/cmake/plumar/plumarConfigVersion.cmake config_version)
if(NOT config_version MATCHES "set\\(PACKAGE_VERSION \"${VERSION}\"\\)")
  message(FATAL_ERROR "the CMake package's version is not ${VERSION}")
endif()

set(consumer_build ${WORK}/consumer-build)
must(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} -DCMAKE_PREFIX_PATH=${root}/usr
  "-Dplumar_DIR=${root}/${lib}/cmake/plumar")
must(${CMAKE_COMMAND} --build ${consumer_build})
must(${consumer_build}/consumer)
if(NOT out STREQUAL "5 rows; code page 437 chosen\n")
  message(FATAL_ERROR "the host built against the packaged CMake package says: ${out}")
endif()
file(REMOVE_RECURSE ${root} ${consumer_build})
message(STATUS "${deb}: ${info}")
