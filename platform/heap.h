#pragma once
// This process's own heap, set up for the game reader's working set.
//
// A full account read builds its document from tens of megabytes of small
// allocations, on several threads. The first read in a new process takes
// every one of those pages fresh from the system, one page fault each; a
// later read reuses what the first one freed and costs much less. Backing
// the heaps with huge pages where the system allows them makes the first
// read cost about what the later ones do: memory is still taken only as it
// is touched, in 2 MiB steps instead of 4 KiB ones.

#include <cstddef>
#include <string>

namespace qz::platform {

// Address space the main heap keeps ahead of its use: above the peak of two
// account documents at once (the kept one and the next read's) of the largest
// real accounts. It is also the room each thread's heap keeps free at its top.
inline constexpr std::size_t HEAP_RESERVE = std::size_t{512} << 20;

struct HeapSetup {
  std::size_t reserved = 0;  // bytes added to the main heap for later use; 0 when none
  bool huge_pages = false;   // the reserve asks for transparent huge pages
  std::string problem;       // why a step was not taken; empty when all were
};

// Call first thing in main, before any thread starts. The main heap grows by
// `reserve` at once, asking for huge pages; every heap, the threads' too,
// keeps that much free at its top instead of giving memory back, so the next
// read finds it; and a thread's heap is made whole when the thread first
// allocates, so that prepare_thread_heap can ask huge pages for all of it.
// Where the allocator is not the system's (a sanitizer build) nothing changes
// and nothing is wrong. Never fails the program: a step not taken costs speed.
HeapSetup prepare_heap(std::size_t reserve = HEAP_RESERVE);

// Call at the start of a thread that allocates much (the reader's thread and
// its workers): asks huge pages for the heap this thread allocates from, once
// per heap, including the part its first allocations already touched, and
// maps the first `present` bytes of that heap now (at most the whole heap),
// so that its later allocations find their pages there. Does nothing on the
// main heap or when prepare_heap did not run; safe from any number of
// threads at once.
void prepare_thread_heap(std::size_t present = 0);

}  // namespace qz::platform
