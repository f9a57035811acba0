# Include roots: every include names a header by its path from the repository
# root ("core/json.h", "src/shell/call.h", "tests/support/temp_dir.h"), and a
# target sees only the folders it is given here and those of the libraries it
# links. So the build itself keeps the layers apart: src/ cannot reach
# platform/linux/, the reader cannot reach src/, core reaches nothing else.
#
# qz_include_root(<target> <PUBLIC|PRIVATE> <path>...): each <path> is a folder
# or a single header, from the repository root. The root is a folder under
# build/include/ holding one link per path back into the source tree (so
# edits need no reconfigure).
function(qz_include_root target scope)
  # Named for what it exposes, so targets given the same paths share it.
  string(REPLACE ";" "+" name "${ARGN}")
  string(REPLACE "/" "_" name "${name}")
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(path ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
      message(FATAL_ERROR "qz_include_root(${target}): ${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# The folder of the current CMakeLists.txt, from the repository root: a test,
# benchmark or tool folder names its own headers through it.
function(qz_own_folder out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()
