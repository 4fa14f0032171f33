# The module's dynamic symbol table, read from the built file: it defines
# _DLL_enum and nothing else, and takes the kernel from libledra.so.0 when
# it is loaded instead of carrying it.
#   cmake -DMODULE=path/to/libplumar.so -P exports_test.cmake
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm cannot read ${MODULE}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${defined}")
string(REPLACE "\n" "" names "${names}")
if(NOT names STREQUAL "_DLL_enum")
  message(FATAL_ERROR "the module exports '${names}', not _DLL_enum alone:\n${defined}")
endif()

execute_process(COMMAND nm -D --undefined-only ${MODULE} OUTPUT_VARIABLE undefined)
foreach(kernel_symbol init_format pose_regle traitement_espaces ASC2INT)
  if(NOT undefined MATCHES "[ \n]${kernel_symbol}\n")
    message(FATAL_ERROR "the module does not import ${kernel_symbol} from the kernel:\n${undefined}")
  endif()
endforeach()

execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed OR NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[libledra\\.so\\.0\\]")
  message(FATAL_ERROR "the module does not name libledra.so.0 as needed:\n${dynamic}")
endif()
