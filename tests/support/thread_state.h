#pragma once
// What one thread of this process is doing, as the kernel tells it: for a
// test that must know a thread is held by a lock before it lets the lock go.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace qz::test {

// The calling thread's id, for waiting_on_futex.
inline pid_t this_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the thread `tid` of this process sleeps in a futex wait now: a
// lock it waits for (or a condition it waits on).
inline bool waiting_on_futex(pid_t tid) {
  if (tid <= 0) return false;
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number == SYS_futex;
}

}  // namespace qz::test
