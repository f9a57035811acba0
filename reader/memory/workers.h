#pragma once
// The reader's worker threads, made once and kept for the life of the
// process. A read spreads its scans and its artifact runs over them instead
// of starting threads of its own: a new thread costs its stack's map, its
// heap and the advice that puts the heap on huge pages, and the first read
// of a new process would pay all of it, its workers waiting on each other
// for the process's memory map. The workers prepare their heaps once, on
// themselves, as soon as they start.

#include <functional>

namespace qz::reader {

// Starts the shared workers (scan_thread_count() - 1 of them, the caller of
// a read being the last) and the reader's own thread when they are not
// running yet, and returns at once: the threads prepare their heaps on their
// own. The program calls it once its main page has drawn its first frame
// (the heaps would compete with that frame); a read that comes first starts
// them itself.
void start_reader_workers();

// True once the shared workers and the reader's thread are running and each
// has prepared its heap (a benchmark's fresh process waits for it, as a read
// in the program comes long after its start).
bool reader_workers_ready();

// Runs `work` on the reader's own thread and returns when it has: a read
// builds its document there, on a heap made and mapped at start and kept
// from read to read, whichever thread asked for the read. While that thread
// is busy with another read, `work` runs on the calling thread instead. What
// `work` throws is thrown here.
void run_on_reader_thread(const std::function<void()>& work);

// Runs `work` on `count` threads at once, the calling thread being one of
// them, and returns when every one has returned. The other threads are the
// shared workers that are free: `work` must finish its whole job however
// many threads run it (each takes the next part of a shared list until none
// is left). Reads running at once share the workers. What `work` throws on
// a worker is thrown here once all have returned.
void run_on_workers(unsigned count, const std::function<void()>& work);

}  // namespace qz::reader
