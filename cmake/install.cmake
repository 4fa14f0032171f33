# What `cmake --install` puts where (GNUInstallDirs): the host in bin, the
# module and the kernel in lib (the multiarch folder), the three public
# headers under include/plumar, a CMake package and a pkg-config file for host
# and kernel authors, the host's man page, the copyright and changelog in share/doc/plumar,
# the magic and MIME descriptions of the documents, and the LibreOffice
# extension (libreoffice/CMakeLists.txt). The Debian package
# (cmake/package.cmake) holds exactly what these rules install.
include(CMakePackageConfigHelpers)

install(TARGETS plumar_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Libraries are not programs: no execute bits.
install(TARGETS plumar ledra plumar_headers EXPORT plumarTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The PDF writer and the ODT and DOCX writers, which the host loads from the
# library folder when asked for their forms (writers/form_plugin.h); no host
# author links them.
foreach(plugin plumar_pdf plumar_office)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
# The public headers as they are in the source tree, which includes them by
# the same names (<plumar/ledra.h>).
install(FILES ${PLUMAR_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plumar)
# What the desktop and file(1) need to know Plumar documents: a magic
# fragment for `file -m` (or /etc/magic) and a shared MIME package.
install(FILES data/plumar.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/plumar RENAME magic)
install(FILES data/plumar-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME plumar.xml)
# The LibreOffice extension, twice: the archive in share/plumar, for
# `unopkg add --shared` where LibreOffice lies elsewhere, and its files
# unpacked as a bundled extension of Debian's LibreOffice
# (lib/libreoffice/share/extensions under /usr), which LibreOffice takes up
# for every user at its next start, also when it is installed after plumar,
# and forgets when the folder goes.
if(PLUMAR_OXT)
  install(FILES ${PLUMAR_OXT} DESTINATION ${CMAKE_INSTALL_DATADIR}/plumar)
  foreach(entry IN LISTS PLUMAR_OXT_ENTRIES)
    get_filename_component(folder ${entry} DIRECTORY)
    install(FILES ${PLUMAR_OXT_STAGE}/${entry} DESTINATION lib/libreoffice/share/extensions/plumar/${folder})
  endforeach()
  # The desktop's way to it: LibreOffice Writer for the documents' MIME
  # types, so that a double click opens them there (not in the menus).
  install(FILES data/plumar-libreoffice.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# Pages and the changelog installed compressed, as man and Debian expect
# them; gzip -n leaves the name and time out, so the same page gives the
# same bytes.
configure_file(docs/plumar.1.in ${PROJECT_BINARY_DIR}/plumar.1 @ONLY)
string(TIMESTAMP plumar_release_date "%a, %d %b %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH when set
configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
set(plumar_compressed "")
foreach(page plumar.1 changelog)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/${page}
    DEPENDS ${PROJECT_BINARY_DIR}/${page} VERBATIM)
  list(APPEND plumar_compressed ${PROJECT_BINARY_DIR}/${page}.gz)
endforeach()
add_custom_target(plumar_compressed ALL DEPENDS ${plumar_compressed})
install(FILES ${PROJECT_BINARY_DIR}/plumar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz docs/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(plumar_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/plumar)
install(EXPORT plumarTargets NAMESPACE plumar:: DESTINATION ${plumar_cmake_dir})
configure_package_config_file(cmake/plumarConfig.cmake.in ${PROJECT_BINARY_DIR}/plumarConfig.cmake
  INSTALL_DESTINATION ${plumar_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/plumarConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/plumarConfig.cmake ${PROJECT_BINARY_DIR}/plumarConfigVersion.cmake
  DESTINATION ${plumar_cmake_dir})

# The .pc file finds its prefix from where it lies, so that it stays true
# under `cmake --install --prefix`.
file(RELATIVE_PATH plumar_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" plumar_pc_to_prefix "${plumar_pc_to_prefix}")
configure_file(cmake/plumar.pc.in ${PROJECT_BINARY_DIR}/plumar.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plumar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
