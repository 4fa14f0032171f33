# Each layer's include folders, as its target has them, let it include what
# it may use and nothing above it or beside it: every case compiles a small
# source with the flags of one of our targets and expects the compiler to
# accept it or to fail on the include named.
#   cmake -DCXX=c++ -DSOURCES=tests/layers -DFORMATS=... -DCONVERTERS=... -DWRITERS=... -DHOST=... -DFACE=...
#     -P layers_test.cmake
# FORMATS, CONVERTERS, WRITERS and HOST are the include folders of the source
# formats' target, the converters', the readable writers' and the host
# library's; FACE those of a program on the host's library (the command
# line, the web page's glue).

# case: source, include folders, "" when it compiles or the include it fails on
function(compile_case source includes fails_on)
  set(flags -std=c++17 -fsyntax-only)
  foreach(folder ${includes})
    list(APPEND flags -I${folder})
  endforeach()
  execute_process(COMMAND ${CXX} ${flags} ${SOURCES}/${source}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(fails_on STREQUAL "")
    if(failed)
      message(SEND_ERROR "${source} should compile with its layer's folders:\n${out}")
    endif()
  elseif(NOT failed)
    message(SEND_ERROR "${source} compiled, though its layer may not include ${fails_on}")
  elseif(NOT out MATCHES "${fails_on}")
    message(SEND_ERROR "${source} failed, but not on ${fails_on}:\n${out}")
  endif()
endfunction()

compile_case(formats_uses_layer.cpp "${FORMATS}" "")
compile_case(formats_uses_converters.cpp "${FORMATS}" "converters/converters.h")
compile_case(formats_uses_host.cpp "${FORMATS}" "host/host.h")
compile_case(converter_uses_layer.cpp "${CONVERTERS}" "")
compile_case(converter_uses_host.cpp "${CONVERTERS}" "host/files.h")
compile_case(writer_uses_layer.cpp "${WRITERS}" "")
compile_case(writer_uses_frame.cpp "${WRITERS}" "frame/output_codes.h")
compile_case(host_uses_layer.cpp "${HOST}" "")
compile_case(host_uses_converters.cpp "${HOST}" "converters/converters.h")
compile_case(face_uses_layer.cpp "${FACE}" "")
compile_case(face_uses_host_internals.cpp "${FACE}" "host/files.h")
