# The web page (web/), seen from the main build.
#
# The page is the module, our kernel and the readable writers compiled to
# WebAssembly by Emscripten: a second CMake build of web/ with Emscripten's
# toolchain, in web/ of this build, run again whenever a source of it
# changes, which leaves the static folder web/site/. Its tests open it in Debian's Chromium through
# puppeteer-core (web/test, after npm ci there); without them, or without
# Emscripten, they are reported as skipped with what is missing.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/sub_build_sources.cmake)

set(PLUMAR_WEB_DIR ${PROJECT_BINARY_DIR}/web)
set(PLUMAR_WEB_SITE ${PLUMAR_WEB_DIR}/site)
set(web_skipped 77)

function(plumar_web_skipped_test name why)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit ${web_skipped}" sh "${why}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${web_skipped})
endfunction()

find_program(PLUMAR_NODE NAMES node nodejs)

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
  # web/ itself but its tests' folder, whose node_modules the page does not use.
  file(GLOB web_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/web/*)
  ExternalProject_Add_StepDependencies(plumar_web build ${web_sources})
  plumar_sub_build_depends(plumar_web converters frame host kernel ledra module reader stream writers)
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
  plumar_web_skipped_test(web_page "${why}")
  plumar_web_skipped_test(web_page_valid "${why}")
  return()
endif()
if(NOT PLUMAR_NODE)
  set(why "no Node.js (Debian: nodejs npm; ./run-tests as root installs them)")
  plumar_web_skipped_test(web_page "${why}")
  plumar_web_skipped_test(web_page_valid "${why}")
  return()
endif()

# Every sample through the page in Chromium, against the host's outputs.
add_test(NAME web_page
  COMMAND ${PLUMAR_NODE} ${PROJECT_SOURCE_DIR}/web/test/page_test.mjs
    --site ${PLUMAR_WEB_SITE} --host $<TARGET_FILE:plumar_host> --samples ${PROJECT_SOURCE_DIR}/samples
    --work ${CMAKE_CURRENT_BINARY_DIR}/web-test
    --write $<TARGET_FILE:plumar-write> --docs ${PROJECT_SOURCE_DIR}/bench/docs)
set_tests_properties(web_page PROPERTIES SKIP_RETURN_CODE ${web_skipped} TIMEOUT 300)

# The page's own file by html-validate's recommended rules.
add_test(NAME web_page_valid
  COMMAND ${PLUMAR_NODE} ${PROJECT_SOURCE_DIR}/web/test/validate_test.mjs ${PROJECT_SOURCE_DIR}/web/index.html)
set_tests_properties(web_page_valid PROPERTIES SKIP_RETURN_CODE ${web_skipped})
