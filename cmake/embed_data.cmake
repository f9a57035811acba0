# qz_embed_data(OUT_VAR FILE path SYMBOL sym NAMESPACE ns FUNCTION fn DESCRIPTION text)
#
# Writes a source that embeds the file's bytes as read-only data (.incbin,
# with a NUL after them) and defines `std::string_view ns::fn()` over them;
# OUT_VAR receives the source's path, to be listed among a library's sources.
# The object depends on the data file by name (the compiler does not list
# what .incbin reads), which holds only for a source compiled alone, so the
# source stays out of unity batches; the file's digest in the generated
# source lets a compiler cache tell its versions apart, and an edit of the
# file configures again to write it.
function(qz_embed_data out_var)
  cmake_parse_arguments(E "" "FILE;SYMBOL;NAMESPACE;FUNCTION;DESCRIPTION" "" ${ARGN})
  foreach(arg FILE SYMBOL NAMESPACE FUNCTION DESCRIPTION)
    if(NOT E_${arg})
      message(FATAL_ERROR "qz_embed_data: ${arg} is missing")
    endif()
  endforeach()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${E_SYMBOL}_data.cpp)
  file(SHA256 ${E_FILE} digest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E_FILE})
  set(begin qz_${E_SYMBOL}_begin)
  set(end qz_${E_SYMBOL}_end)
  file(CONFIGURE OUTPUT ${gen} CONTENT
"// Generated: ${E_DESCRIPTION} embedded as data. Do not edit.
// Data digest (SHA-256): ${digest}
#include <cstddef>
#include <string_view>

asm(\".section .rodata\\n.balign 16\\n${begin}:\\n.incbin \\\"${E_FILE}\\\"\\n${end}:\\n.byte 0\\n.previous\\n\");
extern \"C\" const char ${begin}[] asm(\"${begin}\");
extern \"C\" const char ${end}[] asm(\"${end}\");

namespace ${E_NAMESPACE} {
std::string_view ${E_FUNCTION}() {
  return std::string_view(${begin}, static_cast<std::size_t>(${end} - ${begin}));
}
}  // namespace ${E_NAMESPACE}
" @ONLY)
  set_source_files_properties(${gen} PROPERTIES OBJECT_DEPENDS ${E_FILE} SKIP_UNITY_BUILD_INCLUSION ON)
  set(${out_var} ${gen} PARENT_SCOPE)
endfunction()
