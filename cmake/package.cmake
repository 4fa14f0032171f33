# The Debian package: `cmake --build build --target package` (or `cpack` in
# build/) writes build/plumar_VERSION_ARCH.deb, with everything the install
# rules install, under /usr: the host, the module and the kernel in the
# multiarch library folder with their soname links, the headers, the CMake
# package, the pkg-config file, the man page and whatever else is installed.
# Its version is the project's; its dependencies are computed from the
# binaries by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plumar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Plumar developers")
set(CPACK_PACKAGE_CONTACT "Plumar developers <dev@plumar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter module for Plumar word processor documents")
set(CPACK_PACKAGE_DESCRIPTION
  "Reads documents of the Plumar word processor (versions 6, 5 and 4, and
version 2/3 single files and container files) and converts them into a
document-conversion host's intermediate stream. The package holds the
converter module (libplumar.so), the conversion kernel it loads
(libledra.so.0), the command-line host plumar, which also writes a converted
document as text, an HTML page, a code listing, a word processor's RTF,
ODT or DOCX document or a PDF, an extension with which LibreOffice opens
Plumar documents itself, and the headers, CMake package and pkg-config file
for the authors of hosts and kernels.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # plumar_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The LibreOffice extension runs in LibreOffice's Python.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer, libreoffice-script-provider-python")
# The module needs the kernel of the same package: dpkg-shlibdeps finds it
# there rather than asking which package provides it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# A shlibs file for the two libraries, and ldconfig run on install: by the
# trigger dpkg expects of a package with libraries (CPack also writes the
# older postinst and postrm that call it).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
