# Tests that cannot run here say why and are reported as skipped, never
# passed: a test that needs a tool that is missing prints "skipped: WHY" and
# exits with PLUMAR_SKIP_CODE, which CTest counts as skipped for every test
# whose SKIP_RETURN_CODE it is (the browser, office and Wine tests return it
# themselves when they find something missing).
include_guard(DIRECTORY)

set(PLUMAR_SKIP_CODE 77)

# A test that only says why it cannot run.
function(plumar_skipped_test name why)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit ${PLUMAR_SKIP_CODE}" sh "${why}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${PLUMAR_SKIP_CODE})
endfunction()
