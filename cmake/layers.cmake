# Each of our targets sees only the folders of the source tree that its layer
# may use: the converters the frame and the stream's vocabulary, never the
# host; the writers the reader, never the frame. The sources include by
# folder ("frame/frame.h"), so a target's include folder is a view of the
# tree: a folder in the build holding links to the folders it may use, and
# nothing else. An include of any other folder fails to compile.
#
#   plumar_layer(target folder...)
#
# Every target also sees the public headers, <plumar/...>, when it links
# plumar_headers. What a target may use is said here, in its call, alone.
function(plumar_layer target)
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view})
  # A folder the rules no longer name leaves the view.
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${view} ${view}/*)
  foreach(name ${present})
    if(NOT name IN_LIST ARGN)
      file(REMOVE ${view}/${name})
    endif()
  endforeach()
  foreach(folder ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "plumar_layer(${target}): no folder ${folder}")
    endif()
    if(NOT IS_SYMLINK ${view}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE $<BUILD_INTERFACE:${view}>)
endfunction()
