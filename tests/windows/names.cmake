# plumar.exe under Wine with file and folder names outside the ANSI code
# page: each is read, written, shown and reported as it is, and a file whose
# name is another's best-fit form ("a.stream" for "ā.stream") is never
# touched in its place.
#
#   cmake -DWINE=wine -DWINDOWS_HOST=plumar.exe -DSAMPLE=report-v6.doc
#         -DEXPECTED=report-v6.stream -DWORK=folder -P names.cmake
#
# The names go to Wine as UTF-8 arguments, which it reads in the locale's
# encoding: the locale is a UTF-8 one here, whatever the test's.
cmake_minimum_required(VERSION 3.16)

set(ENV{LC_ALL} C.UTF-8)
set(failures 0)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${EXPECTED} expected HEX)

# Runs plumar.exe in WORK; sets run_status, run_out and run_err.
function(run)
  execute_process(COMMAND ${WINE} ${WINDOWS_HOST} ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(run_status "${status}" PARENT_SCOPE)
  set(run_out "${out}" PARENT_SCOPE)
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(SEND_ERROR "${what}")
  math(EXPR n "${failures} + 1")
  set(failures ${n} PARENT_SCOPE)
endfunction()

# The file `name` in WORK holds the expected stream.
function(expect_stream label name)
  if(NOT EXISTS "${WORK}/${name}")
    fail("${label}: no ${name}; ${run_err}")
  else()
    file(READ "${WORK}/${name}" got HEX)
    if(NOT got STREQUAL expected)
      fail("${label}: ${name} is not the expected stream")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

foreach(n é ā ∞ Ω 日本語 😀)
  set(folder "dossier ${n}")
  set(source "${folder}/Lettre ${n}.doc")
  file(MAKE_DIRECTORY "${WORK}/${folder}")
  configure_file(${SAMPLE} "${WORK}/${source}" COPYONLY)

  run(identify "${source}")
  string(FIND "${run_out}" "${source}: v6 (" at)
  if(NOT run_status EQUAL 0 OR NOT at EQUAL 0)
    fail("${n}: identify shows '${run_out}' (status ${run_status}): ${run_err}")
  endif()

  run(convert -o "${folder}/sortie ${n}.stream" "${source}")
  if(NOT run_status EQUAL 0)
    fail("${n}: convert -o exits with ${run_status}: ${run_err}")
  endif()
  expect_stream("${n}, -o" "${folder}/sortie ${n}.stream")

  run(convert --to html -d "${folder}" "${source}")
  set(page "${WORK}/${folder}/Lettre ${n}.html")
  if(NOT run_status EQUAL 0 OR NOT EXISTS "${page}")
    fail("${n}: convert --to html -d exits with ${run_status} and writes no '${page}': ${run_err}")
  else()
    file(READ "${page}" html)
    string(FIND "${html}" "<title>Lettre ${n}.doc</title>" at)
    if(at EQUAL -1)
      fail("${n}: the page's title is not the document's name")
    endif()
  endif()

  # Messages name a file in the same encoding as every other output.
  run(identify "${folder}/manque ${n}.doc")
  string(FIND "${run_err}" "plumar: ${folder}/manque ${n}.doc: " at)
  if(NOT run_status EQUAL 3 OR at EQUAL -1)
    fail("${n}: a missing file gives status ${run_status} and '${run_err}'")
  endif()
  message(STATUS "${n}: identified, converted with -o and -d, reported")
endforeach()

# Names whose best-fit forms exist: those files stay as they were, and a
# source that exists only under the best-fit name is not read.
foreach(pair "ā;a" "∞;8" "Ω;O")
  list(GET pair 0 n)
  list(GET pair 1 fit)
  file(WRITE "${WORK}/${fit}.stream" "the old content")
  run(convert -o "${n}.stream" ${SAMPLE})
  file(READ "${WORK}/${fit}.stream" old)
  if(NOT old STREQUAL "the old content")
    fail("${n}: converting to ${n}.stream wrote over ${fit}.stream")
  endif()
  expect_stream("${n}, beside ${fit}.stream" "${n}.stream")

  configure_file(${SAMPLE} "${WORK}/${fit}.doc" COPYONLY)
  run(identify "${n}.doc")
  if(NOT run_status EQUAL 3)
    fail("${n}: identify ${n}.doc exits with ${run_status}, having read ${fit}.doc: ${run_out}")
  endif()
  message(STATUS "${n}: ${fit}.stream and ${fit}.doc left alone")
endforeach()

# A tree of such names, mirrored by -r.
file(MAKE_DIRECTORY "${WORK}/arbre é/日本語 😀")
configure_file(${SAMPLE} "${WORK}/arbre é/日本語 😀/Lettre ā.doc" COPYONLY)
configure_file(${SAMPLE} "${WORK}/arbre é/∞.doc" COPYONLY)
run(convert -r -d "sortie Ω" "arbre é")
if(NOT run_status EQUAL 0)
  fail("-r exits with ${run_status}: ${run_err}")
endif()
expect_stream("-r" "sortie Ω/日本語 😀/Lettre ā.stream")
expect_stream("-r" "sortie Ω/∞.stream")
message(STATUS "a tree of such names mirrored by -r")

# A read-only file is write-protected: refused, unless --force.
file(WRITE "${WORK}/protégé.stream" "the old content")
execute_process(COMMAND chmod 444 "${WORK}/protégé.stream")
run(convert -o "protégé.stream" ${SAMPLE})
file(READ "${WORK}/protégé.stream" old)
string(FIND "${run_err}" "is write-protected" at)
if(NOT run_status EQUAL 3 OR at EQUAL -1 OR NOT old STREQUAL "the old content")
  fail("a read-only target: status ${run_status}, '${run_err}'")
endif()
run(convert --force -o "protégé.stream" ${SAMPLE})
if(NOT run_status EQUAL 0)
  fail("a read-only target with --force: status ${run_status}, '${run_err}'")
endif()
expect_stream("a read-only target with --force" "protégé.stream")
message(STATUS "a read-only target refused, and replaced with --force")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failures")
endif()
