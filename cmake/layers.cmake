# The layers: each one's sources and the folders it may use, for every build
# that compiles them (the main build, the Windows cross builds, the web
# page's build of web/).
#
# Each of our targets sees only the folders of the source tree that its layer
# may use: the converters the frame and the stream's vocabulary, never the
# host; the writers the reader, never the frame; what stands on the host's
# library its one header, host/host.h, and nothing behind it. The sources
# include by folder ("frame/frame.h"), so a target's include folder is a view
# of the tree: a folder in the build holding links to the folders it may use
# (or, for a header named alone, a folder holding a link to that header), and
# nothing else. An include of anything else fails to compile.
#
#   plumar_layer(target entry...)            a target's view: folders, or headers alone
#   plumar_layer_library(target layer type [source...])
#   plumar_layer_program(target layer source...)
#   plumar_host_library(target platform [source...])   posix, win32 or web
#
# Every target also sees the public headers, <plumar/...>, when it links
# plumar_headers (PLUMAR_PUBLIC_INCLUDE_DIRS). What a layer may use is said
# here, in PLUMAR_VIEW_<layer>, alone.
get_filename_component(PLUMAR_TREE ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# What a host author or a kernel author includes: <plumar/plumar.h>,
# <plumar/ledra.h>, <plumar/ledra_charset.h>. Each stands in the folder of its
# layer (module/plumar/, kernel/plumar/, ledra/include/plumar/), by the name
# it is installed under.
set(PLUMAR_PUBLIC_INCLUDE_DIRS ${PLUMAR_TREE}/module ${PLUMAR_TREE}/kernel ${PLUMAR_TREE}/ledra/include)

# Each layer's folders: its own first, then those below it that it uses.
set(PLUMAR_VIEW_formats formats)
set(PLUMAR_VIEW_binding binding)
set(PLUMAR_VIEW_kernel ledra stream)
set(PLUMAR_VIEW_converters converters frame stream formats binding)
set(PLUMAR_VIEW_module module converters)
set(PLUMAR_VIEW_reader reader stream)
set(PLUMAR_VIEW_writers writers reader stream)
set(PLUMAR_VIEW_writers_pdf writers reader stream)
set(PLUMAR_VIEW_writers_office writers reader stream)
set(PLUMAR_VIEW_host host writers formats stream binding)
# On the host's library: the command line, the web page's glue, the
# benchmark, the tools.
set(PLUMAR_VIEW_cli cli host/host.h writers formats)
set(PLUMAR_VIEW_web web host/host.h writers formats)
set(PLUMAR_VIEW_bench bench host/host.h writers formats)
set(PLUMAR_VIEW_tools tools host/host.h writers ledra formats)

# The sources of the layers more than one build compiles.
set(PLUMAR_SOURCES_formats formats/kinds.cpp formats/walks.cpp)
set(PLUMAR_SOURCES_kernel ledra/ledra.cpp ledra/charsets.cpp ledra/charset_choice.cpp)
set(PLUMAR_SOURCES_converters frame/frame.cpp frame/kernel_promises.cpp binding/bound_object.cpp
  converters/v4.cpp converters/v23_ruler.cpp converters/v23_single.cpp converters/v23_container.cpp
  converters/v5_v6.cpp)
set(PLUMAR_SOURCES_module module/catalogue.cpp)
set(PLUMAR_SOURCES_reader reader/stream_reader.cpp)
set(PLUMAR_SOURCES_writers writers/readable.cpp writers/forms.cpp writers/columns.cpp writers/text_writer.cpp
  writers/html_writer.cpp writers/codes_writer.cpp writers/document_model.cpp writers/document_common.cpp
  writers/rtf_writer.cpp writers/odt_writer.cpp writers/docx_writer.cpp)
# The ZIP archives of ODT and DOCX, which a build adds to the writers: through
# libzip, or in the web page through its worker's ZIP library.
set(PLUMAR_SOURCES_writers_zip writers/zip_part.cpp)
# The writers of those two forms, which a program with libzip leaves to the
# office library (writers/form_plugin.h): its one function on the readable
# writers, linked in whole.
set(PLUMAR_SOURCES_writers_archives writers/odt_writer.cpp writers/docx_writer.cpp)
set(PLUMAR_SOURCES_writers_office writers/office_plugin.cpp)
set(PLUMAR_SOURCES_writers_zip_web writers/zip_part_web.cpp)
# The PDF writer, a library of its own (writers/form_plugin.h): it and the
# reader and document model it draws from.
set(PLUMAR_SOURCES_writers_pdf writers/pdf_writer.cpp writers/document_model.cpp writers/columns.cpp
  writers/document_common.cpp reader/stream_reader.cpp)
# The host's library: what every platform has, the web page included; what
# needs a file system; and each platform's own.
set(PLUMAR_SOURCES_host host/cp1252.cpp host/identify.cpp host/json.cpp host/kinds.cpp host/module.cpp
  host/output_names.cpp host/sha256.cpp)
set(PLUMAR_SOURCES_host_files host/collection.cpp host/convert.cpp host/form_plugins.cpp host/report.cpp
  host/writers.cpp)
set(PLUMAR_SOURCES_host_posix binding/bound_object.cpp host/loader_posix.cpp host/files_posix.cpp
  host/workers_posix.cpp)
set(PLUMAR_SOURCES_host_win32 host/loader_win32.cpp host/files_win32.cpp host/workers_win32.cpp host/win32_text.cpp)
set(PLUMAR_SOURCES_host_web host/loader_web.cpp host/files_web.cpp)

function(plumar_layer target)
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view})
  # What the rules no longer name leaves the view.
  set(tops)
  foreach(entry ${ARGN})
    string(REGEX REPLACE "/.*" "" top ${entry})
    list(APPEND tops ${top})
  endforeach()
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${view} ${view}/*)
  foreach(name ${present})
    if(NOT name IN_LIST tops)
      if(IS_SYMLINK ${view}/${name})
        file(REMOVE ${view}/${name})
      else()
        file(REMOVE_RECURSE ${view}/${name})
      endif()
    endif()
  endforeach()
  foreach(entry ${ARGN})
    if(NOT EXISTS ${PLUMAR_TREE}/${entry})
      message(FATAL_ERROR "plumar_layer(${target}): no ${entry} in the tree")
    endif()
    if(IS_DIRECTORY ${PLUMAR_TREE}/${entry})
      if(EXISTS ${view}/${entry} AND NOT IS_SYMLINK ${view}/${entry})
        file(REMOVE_RECURSE ${view}/${entry}) # it held a header alone
      endif()
      if(NOT IS_SYMLINK ${view}/${entry})
        file(CREATE_LINK ${PLUMAR_TREE}/${entry} ${view}/${entry} SYMBOLIC)
      endif()
    else()
      # A header alone: a folder of the view holding a link to it, and to
      # nothing else of its folder.
      get_filename_component(folder ${entry} DIRECTORY)
      if(IS_SYMLINK ${view}/${folder})
        file(REMOVE ${view}/${folder}) # it held the whole folder
      endif()
      file(MAKE_DIRECTORY ${view}/${folder})
      file(GLOB held RELATIVE ${view} ${view}/${folder}/*)
      foreach(name ${held})
        if(NOT name IN_LIST ARGN)
          file(REMOVE ${view}/${name})
        endif()
      endforeach()
      if(NOT IS_SYMLINK ${view}/${entry})
        file(CREATE_LINK ${PLUMAR_TREE}/${entry} ${view}/${entry} SYMBOLIC)
      endif()
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE $<BUILD_INTERFACE:${view}>)
endfunction()

# The full paths of the tree's files named, in `out`.
function(plumar_tree_paths out)
  set(paths)
  foreach(source ${ARGN})
    list(APPEND paths ${PLUMAR_TREE}/${source})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# A library of `type` (STATIC, SHARED, OBJECT) of the layer's sources and
# any given, with the layer's view.
function(plumar_layer_library target layer type)
  plumar_tree_paths(sources ${PLUMAR_SOURCES_${layer}})
  add_library(${target} ${type} ${sources} ${ARGN})
  plumar_layer(${target} ${PLUMAR_VIEW_${layer}})
endfunction()

# A program of the layer, of the sources given.
function(plumar_layer_program target layer)
  add_executable(${target} ${ARGN})
  plumar_layer(${target} ${PLUMAR_VIEW_${layer}})
endfunction()

# The host's library for `platform` (posix, win32 or web): the web page has
# no file system of its own, so it has the parts that need none.
function(plumar_host_library target platform)
  plumar_tree_paths(sources ${PLUMAR_SOURCES_host})
  if(NOT platform STREQUAL "web")
    plumar_tree_paths(files ${PLUMAR_SOURCES_host_files})
    list(APPEND sources ${files})
  endif()
  plumar_tree_paths(own ${PLUMAR_SOURCES_host_${platform}})
  add_library(${target} STATIC ${sources} ${own} ${ARGN})
  plumar_layer(${target} ${PLUMAR_VIEW_host})
endfunction()

# The source formats' layer (formats/): each kind's facts, its header test
# and its walk, below the converters and the host. Plain data and functions
# that allocate nothing, compiled into each product that uses it (the
# module, the host, plumar-write, the web page) with its one view: its own
# folder alone.
function(plumar_formats_library target type)
  plumar_layer_library(${target} formats ${type})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
