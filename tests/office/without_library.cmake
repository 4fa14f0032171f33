# ODT and DOCX are written by libplumar-office.so, which the program loads
# only when asked for them: the program itself links no ZIP library, and
# alone, without that library beside it, it refuses both forms plainly with
# status 3 and no output file.
#
#   cmake -DHOST=build/plumar -DMODULE=build/libplumar.so -DSAMPLE=doc -DWORK=folder
#         -P without_library.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ldd ${HOST} OUTPUT_VARIABLE linked RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR linked MATCHES "libzip")
  message(FATAL_ERROR "the program loads at its start:\n${linked}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${HOST} NAME)
file(COPY ${HOST} DESTINATION ${WORK})
foreach(form odt docx)
  execute_process(COMMAND ${WORK}/${name} --module ${MODULE} convert --to ${form} ${SAMPLE} -o ${WORK}/out.${form}
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 3 OR NOT err MATCHES "--to ${form}: not in this build: cannot load its writer libplumar-office.so"
      OR EXISTS ${WORK}/out.${form})
    message(FATAL_ERROR "--to ${form} without its library: status ${status}, '${err}'")
  endif()
endforeach()
message(STATUS "no ZIP library at the start; ODT and DOCX refused with status 3 without libplumar-office.so")
