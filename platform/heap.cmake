# This process's heap, set up at start for the reader's working set (glibc).
add_library(qz_platform_heap STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/heap_linux.cpp)
qz_include_root(qz_platform_heap PUBLIC platform/heap.h)
