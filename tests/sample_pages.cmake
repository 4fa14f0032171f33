# Writes the HTML page of every bundled sample with the built host, into a
# folder of its own for check_html.py.
#   cmake -DPLUMAR=path/to/plumar -DSAMPLES=samples/ -DPAGES=folder -P sample_pages.cmake
file(REMOVE_RECURSE ${PAGES})
file(MAKE_DIRECTORY ${PAGES})
file(GLOB sources ${SAMPLES}/*.doc ${SAMPLES}/*.bat ${SAMPLES}/*.lig)
if(NOT sources)
  message(FATAL_ERROR "no samples in ${SAMPLES}")
endif()
execute_process(COMMAND ${PLUMAR} convert --to html -d ${PAGES} ${sources}
  RESULT_VARIABLE failed ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "plumar convert --to html failed (${failed}):\n${err}")
endif()
