# Runs the example host (examples/msvcrt-host.c) under Wine: it converts a
# version 6 sample through catalogue row 1 into the stream expected of it,
# takes a version 6 converter's refusal of a version 2/3 file without
# leaving an output behind, and reports a source it cannot open.
#
#   cmake -DWINE=wine -DHOST=msvcrt-host.exe -DSAMPLE=report-v6.doc -DEXPECTED=report-v6.stream
#         -DOTHER=a version 2/3 sample -DWORK=folder [-DUCRT=ON -DOBJDUMP=objdump] -P run_msvcrt_host.cmake
#
# UCRT: the host is the one linked with the Universal CRT; it must import no
# msvcrt.dll of its own, so that the streams the module gets are only those
# it took from msvcrt.dll at run time.
cmake_minimum_required(VERSION 3.16)

if(UCRT)
  execute_process(COMMAND ${OBJDUMP} -p ${HOST} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(TOLOWER "${dump}" dump)
  if(failed OR NOT dump MATCHES "dll name: api-ms-win-crt-stdio-l1-1-0.dll" OR dump MATCHES "dll name: msvcrt.dll")
    message(FATAL_ERROR "${HOST} does not take its C library from the Universal CRT alone:\n${dump}")
  endif()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run expected_status)
  execute_process(COMMAND ${WINE} ${HOST} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    string(JOIN " " args ${ARGN})
    message(FATAL_ERROR "msvcrt-host ${args}: exit status ${status}, not ${expected_status}\n${out}${err}")
  endif()
  string(JOIN " " args ${ARGN})
  message(STATUS "msvcrt-host ${args}: exit status ${status}: ${out}${err}")
endfunction()

run(0 1 ${SAMPLE} ${WORK}/converted.stream)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/converted.stream ${EXPECTED} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "msvcrt-host's stream differs from ${EXPECTED}")
endif()

run(1 1 ${OTHER} ${WORK}/refused.stream)
if(EXISTS ${WORK}/refused.stream)
  message(FATAL_ERROR "msvcrt-host left an output behind after the converter's refusal")
endif()

run(3 1 ${WORK}/missing.doc ${WORK}/missing.stream)
file(REMOVE_RECURSE ${WORK})
