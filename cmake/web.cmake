# The web page (web/), seen from the main build.
#
# The page is the module, our kernel and the readable writers compiled to
# WebAssembly by Emscripten: a second CMake build of web/ with Emscripten's
# toolchain, in web/ of this build, run again whenever a source of it
# changes, which leaves the static folder web/site/. Its tests (web/test/)
# open it in Debian's Chromium through the browser harness; without it, or
# without Emscripten, they are reported as skipped with what is missing.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/sub_build_sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/browser_test.cmake)

set(PLUMAR_WEB_DIR ${PROJECT_BINARY_DIR}/web)
set(PLUMAR_WEB_SITE ${PLUMAR_WEB_DIR}/site)

if(PLUMAR_WEB)
  ExternalProject_Add(plumar_web
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/web
    BINARY_DIR ${PLUMAR_WEB_DIR}
    PREFIX ${PROJECT_BINARY_DIR}/web-step
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PLUMAR_EMSCRIPTEN_TOOLCHAIN}
      -DCMAKE_BUILD_TYPE=Release
      -DPLUMAR_WEB_SITE=${PLUMAR_WEB_SITE}
      -DPLUMAR_WERROR=${PLUMAR_WERROR}
    BUILD_ALWAYS OFF
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${PLUMAR_WEB_SITE}/plumar.js ${PLUMAR_WEB_SITE}/plumar.wasm ${PLUMAR_WEB_SITE}/index.html)
  # web/ itself but its tests' folder, which the page does not use.
  file(GLOB web_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/web/*)
  ExternalProject_Add_StepDependencies(plumar_web build ${web_sources})
  plumar_sub_build_depends(plumar_web converters formats frame host kernel ledra module reader stream writers)
endif()

# The sanitizer and fuzz builds test the C++ alone: the page is the main
# build's, and tested there.
if(NOT PLUMAR_BUILD_TESTS OR WIN32 OR PLUMAR_SANITIZE OR PLUMAR_FUZZ)
  return()
endif()

if(NOT PLUMAR_WEB)
  if(PLUMAR_EMSCRIPTEN_TOOLCHAIN)
    set(why "the web page is not built here (PLUMAR_WEB is OFF)")
  else()
    set(why "no Emscripten toolchain (Debian: emscripten; ./run-tests as root installs it)")
  endif()
  plumar_skipped_test(web_page "${why}")
  plumar_skipped_test(web_page_valid "${why}")
  plumar_skipped_test(layers_include_only_downward_web "${why}")
  return()
endif()

# The web page's build makes its views with the functions of
# cmake/layers.cmake, as the main build does: the same cases hold there.
set(web_layers ${PLUMAR_WEB_DIR}/layers)
set(web_public "${PLUMAR_PUBLIC_INCLUDE_DIRS}")
add_test(NAME layers_include_only_downward_web
  COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DSOURCES=${PROJECT_SOURCE_DIR}/tests/layers
    "-DFORMATS=${web_layers}/plumar_formats;${web_public}"
    "-DCONVERTERS=${web_layers}/plumar_converters;${web_public}"
    "-DWRITERS=${web_layers}/plumar_readable;${web_public}"
    "-DHOST=${web_layers}/plumar_host_library;${web_public}"
    "-DFACE=${web_layers}/plumar_web;${web_public}"
    -P ${PROJECT_SOURCE_DIR}/tests/layers_test.cmake)

# Every sample, and files that are not Plumar documents, through the page in
# Chromium, against the host's outputs and words.
plumar_browser_test(web_page ${PROJECT_SOURCE_DIR}/web/test/page_test.mjs
  --site ${PLUMAR_WEB_SITE} --host $<TARGET_FILE:plumar_host> --samples ${PROJECT_SOURCE_DIR}/samples
  --work ${CMAKE_CURRENT_BINARY_DIR}/web-test
  --write $<TARGET_FILE:plumar-write> --docs ${PROJECT_SOURCE_DIR}/bench/docs
  --plain ${PROJECT_SOURCE_DIR}/tests/plain-text)
set_tests_properties(web_page PROPERTIES TIMEOUT 300)

# The page's own file by html-validate's recommended rules.
plumar_browser_test(web_page_valid ${PLUMAR_BROWSER_HARNESS}/validate.mjs ${PROJECT_SOURCE_DIR}/web/index.html)
