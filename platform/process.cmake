# Other processes and their memory, read-only: the interface, the Linux
# backend (/proc, pidfd, process_vm_readv) and the simulated backend for tests.
add_library(qz_platform_process STATIC
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/maps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/process_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/process_sim.cpp
)
target_include_directories(qz_platform_process PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qz_platform_process PUBLIC Threads::Threads)
