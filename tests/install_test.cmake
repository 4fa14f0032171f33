# Installs the build into a fresh prefix and uses what was installed: the
# host lists the catalogue and converts a sample with the installed module and
# kernel (and, with PDF=1, writes its PDF with the installed PDF writer, which
# it finds in the library folder), and a small host built against the
# installed CMake package loads the module it names and chooses a code page
# through it.
#   cmake -DBUILD_DIR= -DPREFIX= -DLIBDIR= -DMANDIR= -DSAMPLE= -DEXPECTED=
#         -DCONSUMER_DIR= [-DSKIP_CONSUMER=ON] [-DPDF=1] -P install_test.cmake
function(must)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "failed (${failed}): ${ARGN}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
must(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

foreach(installed bin/plumar ${LIBDIR}/libplumar.so ${LIBDIR}/libplumar.so.0 ${LIBDIR}/libledra.so.0 include/plumar/plumar.h
        include/plumar/ledra.h include/plumar/ledra_charset.h ${LIBDIR}/pkgconfig/plumar.pc ${LIBDIR}/cmake/plumar/plumarConfig.cmake
        ${MANDIR}/man1/plumar.1.gz share/doc/plumar/copyright share/doc/plumar/changelog.gz
        share/plumar/magic share/mime/packages/plumar.xml share/plumar/plumar.oxt share/applications/plumar-libreoffice.desktop
        lib/libreoffice/share/extensions/plumar/plumar_import.py lib/libreoffice/share/extensions/plumar/Types.xcu)
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

must(${PREFIX}/bin/plumar list)
if(NOT out MATCHES "1  v6   Plumar 6 \\(demo\\)\n" OR NOT out MATCHES "5  lig  Plumar 2/3 \\(LIG container files\\) \\(demo\\)\n")
  message(FATAL_ERROR "the installed plumar lists:\n${out}")
endif()
must(${PREFIX}/bin/plumar convert ${SAMPLE} -o ${PREFIX}/sample.stream)
must(${CMAKE_COMMAND} -E compare_files ${PREFIX}/sample.stream ${EXPECTED})
# A form whose writer is a library of its own: the library is installed, and
# the installed program finds it and writes the form, which starts with `magic`.
function(installed_form_writer library form magic what)
  if(NOT EXISTS ${PREFIX}/${LIBDIR}/${library})
    message(FATAL_ERROR "not installed: ${LIBDIR}/${library}")
  endif()
  must(${PREFIX}/bin/plumar convert --to ${form} ${SAMPLE} -o ${PREFIX}/sample.${form})
  string(LENGTH ${magic} digits)
  math(EXPR bytes "${digits} / 2")
  file(READ ${PREFIX}/sample.${form} head LIMIT ${bytes} HEX)
  if(NOT head STREQUAL magic)
    message(FATAL_ERROR "the installed plumar's ${what} starts with the bytes ${head}")
  endif()
endfunction()
if(PDF)
  installed_form_writer(libplumar-pdf.so pdf 255044462d PDF) # %PDF-
endif()
if(OFFICE)
  installed_form_writer(libplumar-office.so odt 504b0304 ODT) # a ZIP archive's first entry
endif()

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  must(${PKG_CONFIG} --variable=module plumar)
  string(STRIP "${out}" module)
  if(NOT EXISTS ${module})
    message(FATAL_ERROR "pkg-config names the module ${module}, which is not there")
  endif()
endif()

# A host of its own, built against the installed package. The sanitizer
# builds skip it: their module needs the sanitizers' runtime in the program.
if(NOT SKIP_CONSUMER)
  set(consumer_build ${PREFIX}/consumer-build)
  must(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build} -DCMAKE_PREFIX_PATH=${PREFIX})
  must(${CMAKE_COMMAND} --build ${consumer_build})
  must(${consumer_build}/consumer)
  if(NOT out STREQUAL "5 rows; code page 437 chosen\n")
    message(FATAL_ERROR "the host built against the package says: ${out}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
