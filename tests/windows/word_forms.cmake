# The Windows host's word processor forms: RTF, byte for byte what the Linux
# host writes, and ODT, DOCX and PDF, which this build does not have, refused
# plainly with status 3 and no output file.
#
#   cmake -DLINUX_HOST=build/plumar -DWINE=wine -DWINDOWS_HOST=plumar.exe -DSAMPLE=doc
#         -DWORK=folder -P word_forms.cmake
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${LINUX_HOST} convert --to rtf ${SAMPLE} -o ${WORK}/linux.rtf RESULT_VARIABLE linux)
execute_process(COMMAND ${WINE} ${WINDOWS_HOST} convert --to rtf ${SAMPLE} -o ${WORK}/windows.rtf
  RESULT_VARIABLE windows ERROR_VARIABLE err)
if(NOT linux EQUAL 0 OR NOT windows EQUAL 0)
  message(FATAL_ERROR "--to rtf: status ${linux} on Linux, ${windows} on Windows: ${err}")
endif()
file(READ ${WORK}/linux.rtf linux_bytes HEX)
file(READ ${WORK}/windows.rtf windows_bytes HEX)
if(NOT linux_bytes STREQUAL windows_bytes)
  message(FATAL_ERROR "--to rtf: the Windows host's RTF differs from the Linux host's")
endif()
foreach(form odt docx pdf)
  set(lacks "ZIP library")
  if(form STREQUAL "pdf")
    set(lacks "PDF library")
  endif()
  execute_process(COMMAND ${WINE} ${WINDOWS_HOST} convert --to ${form} ${SAMPLE} -o ${WORK}/windows.${form}
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 3 OR NOT err MATCHES "--to ${form}: not in this build \\(it has no ${lacks}\\); rtf is" OR EXISTS ${WORK}/windows.${form})
    message(FATAL_ERROR "--to ${form}: status ${status}, '${err}'")
  endif()
endforeach()
message(STATUS "RTF as on Linux; ODT, DOCX and PDF refused with status 3")
