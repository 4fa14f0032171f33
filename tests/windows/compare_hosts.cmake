# Runs the Linux host and the Windows host (under Wine) the same way and
# checks that both exit with the same status and write the same bytes:
#
#   cmake -DLINUX_HOST=build/plumar -DWINE=wine -DWINDOWS_HOST=build/windows/bin/plumar.exe
#         -DWORK=folder (-DSAMPLES=documents | -DLISTS=ON) -P compare_hosts.cmake
#
# SAMPLES: each document identified, and converted four ways: file to file, into a folder (-d),
# from standard input on the file, and from a pipe (which the Windows host
# copies to a temporary file first) to standard output; as text, HTML and a code
# listing, and as text read in code page 437; then, unless it is a version 6
# document, as version 6, which must fail and leave no output file behind.
# LISTS: the catalogue as `plumar list` shows it, in both languages.
# Wine's environment (WINEPREFIX and the rest) comes from the test. The
# documents are converted one after another: no copy of a pipe may be left
# in Wine's temporary folder once its conversion is over.
cmake_minimum_required(VERSION 3.16)

set(failures 0)

# Runs one host: `input` is none, file or pipe; `output` is stdout or a path
# the command writes. Sets <var>_status and <var>_bytes (hex).
function(run_host var host_command input output)
  set(args ${ARGN})
  set(how "")
  if(input STREQUAL "file")
    list(APPEND how INPUT_FILE ${SAMPLE})
  endif()
  if(output STREQUAL "stdout")
    set(written ${WORK}/${var}.stdout)
    list(APPEND how OUTPUT_FILE ${written})
  else()
    set(written ${output})
  endif()
  file(REMOVE ${written})
  if(input STREQUAL "pipe")
    execute_process(COMMAND cat ${SAMPLE} COMMAND ${host_command} ${args}
      ${how} RESULT_VARIABLE status ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${host_command} ${args}
      ${how} RESULT_VARIABLE status ERROR_VARIABLE err)
  endif()
  set(bytes "none")
  if(EXISTS ${written})
    file(READ ${written} bytes HEX)
  endif()
  set(${var}_status "${status}" PARENT_SCOPE)
  set(${var}_bytes "${bytes}" PARENT_SCOPE)
  set(${var}_errors "${err}" PARENT_SCOPE)
  set(${var}_file "${written}" PARENT_SCOPE)
endfunction()

# One way of running both hosts. Arguments after `output`: the host's own;
# "@OUT@" in them stands for the output path of each.
function(same_run label input output expected_status)
  foreach(side linux windows)
    if(side STREQUAL linux)
      set(command ${LINUX_HOST})
    else()
      set(command ${WINE} ${WINDOWS_HOST})
    endif()
    set(out ${output})
    if(NOT output STREQUAL "stdout")
      set(out ${WORK}/${side}/${output})
      get_filename_component(out_folder ${out} DIRECTORY)
      file(MAKE_DIRECTORY ${out_folder})
    endif()
    string(REPLACE "@OUT@" "${WORK}/${side}" args "${ARGN}")
    run_host(${side} "${command}" ${input} ${out} ${args})
  endforeach()
  set(problems "")
  if(NOT linux_status STREQUAL expected_status)
    string(APPEND problems "\n  the Linux host exits with ${linux_status}, not ${expected_status}: ${linux_errors}")
  endif()
  if(NOT windows_status STREQUAL linux_status)
    string(APPEND problems "\n  the Windows host exits with ${windows_status}, the Linux host with ${linux_status}: ${windows_errors}")
  endif()
  if(NOT windows_bytes STREQUAL linux_bytes)
    execute_process(COMMAND cmp ${linux_file} ${windows_file} OUTPUT_VARIABLE where ERROR_VARIABLE where)
    string(STRIP "${where}" where)
    string(APPEND problems "\n  the outputs differ: ${where}")
  endif()
  if(problems)
    message(SEND_ERROR "${label}:${problems}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  elseif(linux_bytes STREQUAL "none")
    message(STATUS "${label}: no output from either, exit status ${linux_status}")
  else()
    string(LENGTH "${linux_bytes}" length)
    math(EXPR length "${length} / 2")
    message(STATUS "${label}: the same ${length} bytes, exit status ${linux_status}")
  endif()
endfunction()

string(REPLACE "|" ";" SAMPLES "${SAMPLES}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

if(LISTS)
  same_run("list, English" none stdout 0 list)
  same_run("list, French" none stdout 0 --lang fr list)
  # The Windows build has no worker processes, and says so.
  execute_process(COMMAND ${WINE} ${WINDOWS_HOST} convert -j 2 -r -d ${WORK}/workers ${WORK}
    RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT status EQUAL 2 OR NOT err MATCHES "this build converts in one process only: -j takes 1")
    message(SEND_ERROR "-j 2 on Windows: exit status ${status}: ${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "-j 2 on Windows: refused, exit status 2")
  endif()
endif()

foreach(SAMPLE IN LISTS SAMPLES)
  get_filename_component(name ${SAMPLE} NAME)
  get_filename_component(stem ${SAMPLE} NAME_WLE)
  same_run("${name}, identified" none stdout 0 identify ${SAMPLE})
  same_run("${name}, file to file" none converted.stream 0 convert -o @OUT@/converted.stream ${SAMPLE})
  same_run("${name}, into a folder" none folder/${stem}.stream 0 convert -d @OUT@/folder ${SAMPLE})
  same_run("${name}, by -r into a new folder" none tree/${stem}.stream 0 convert -r -d @OUT@/tree ${SAMPLE})
  same_run("${name}, standard input from the file" file stdout 0 convert -)
  same_run("${name}, standard input from a pipe" pipe stdout 0 convert -)
  foreach(form text html codes)
    same_run("${name}, as ${form}" none converted.${form} 0 convert --to ${form} -o @OUT@/converted.${form} ${SAMPLE})
  endforeach()
  same_run("${name}, read in code page 437" none converted.txt 0 convert --to text --charset 437 -o @OUT@/converted.txt ${SAMPLE})

  # The version 6 converter takes every other sample for a wrong one.
  if(NOT name MATCHES "v6")
    same_run("${name}, as version 6" none refused.stream 1 convert -k v6 -o @OUT@/refused.stream ${SAMPLE})
  endif()
  file(GLOB left_behind ${WORK}/windows/.* ${WORK}/windows/folder/.*)
  if(left_behind)
    message(SEND_ERROR "${name}: the Windows host left files behind: ${left_behind}")
  endif()
endforeach()

# A copy of a pipe is deleted when the host closes it.
if(SAMPLES AND DEFINED ENV{WINEPREFIX})
  file(GLOB_RECURSE copies_left "$ENV{WINEPREFIX}/drive_c/users/plumar-input-*")
  if(copies_left)
    message(SEND_ERROR "temporary copies left behind: ${copies_left}")
  endif()
endif()
