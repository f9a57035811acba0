# Other processes and their memory, read-only: the interface, the Linux
# backend (/proc, pidfd, process_vm_readv) and the simulated backend for tests.
add_library(qz_platform_process STATIC
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/maps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/process_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/process_sim.cpp
)
# Users see the interface and the simulated backend, not the Linux one.
qz_include_root(qz_platform_process PUBLIC platform/process.h platform/sim/process_sim.h)
qz_include_root(qz_platform_process PRIVATE platform/linux)
target_link_libraries(qz_platform_process PUBLIC Threads::Threads)
