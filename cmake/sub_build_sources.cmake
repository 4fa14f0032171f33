# The sources a second build of this tree (the Windows cross builds, the web
# page) compiles, so that the main build runs it again only when one of them
# has changed: the sub-build's own make then decides what to rebuild. The
# globs are checked at every build, so a source added to any of the folders
# counts too.
function(plumar_sub_build_depends target)
  set(patterns)
  foreach(folder ${ARGN})
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/*)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${patterns})
  file(GLOB cmake_lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CMakeLists.txt ${PROJECT_SOURCE_DIR}/cmake/*)
  ExternalProject_Add_StepDependencies(${target} build ${sources} ${cmake_lists})
endfunction()
