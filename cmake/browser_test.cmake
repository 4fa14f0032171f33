# The tests that run a script of the browser harness (tests/browser/:
# Debian's chromium through puppeteer-core, html-validate) in Node.js. The
# script reports itself skipped, with what is missing, when Chromium or the
# harness's npm packages are not there (npm ci in tests/browser, as
# ./run-tests does); without Node.js the test only says so.
include_guard(DIRECTORY)
include(${CMAKE_CURRENT_LIST_DIR}/skipped_test.cmake)

find_program(PLUMAR_NODE NAMES node nodejs)
set(PLUMAR_BROWSER_HARNESS ${PROJECT_SOURCE_DIR}/tests/browser)

# plumar_browser_test(name script args...): `node script args...`.
function(plumar_browser_test name script)
  if(NOT PLUMAR_NODE)
    plumar_skipped_test(${name} "no Node.js (Debian: nodejs npm; ./run-tests as root installs them)")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${PLUMAR_NODE} ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${PLUMAR_SKIP_CODE})
endfunction()
