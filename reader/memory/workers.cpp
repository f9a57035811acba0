#include "reader/memory/workers.h"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "reader/memory/scan.h"

namespace qz::reader {

namespace {

// The part of each thread's heap mapped at start, so that the first read
// finds its memory there instead of clearing fresh huge pages on its way.
// The reader's thread builds the document: a read of a large account takes
// about 8 MiB there. A worker's share varies from read to read (2 to 8 MiB);
// mapping more than 4 MiB for each gained nothing measurable.
constexpr std::size_t READER_HEAP_PRESENT = std::size_t{8} << 20;
constexpr std::size_t WORKER_HEAP_PRESENT = std::size_t{4} << 20;

// One call of run_on_workers: lives on its caller's stack until every worker
// that took a place in it is done.
struct Job {
  const std::function<void()>* work = nullptr;
  unsigned places = 0;  // workers still wanted
  unsigned active = 0;  // workers running it
  std::exception_ptr thrown;
};

class Workers {
 public:
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    read_wake_.notify_all();
    for (auto& t : threads_) t.join();
    if (reader_.joinable()) reader_.join();
  }

  void start(unsigned count) {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;  // the work goes on with the workers there are
      }
    }
    try {
      reader_ = std::thread([this] { serve_reads(); });
    } catch (const std::system_error&) {
      // Reads run on their callers' threads.
    }
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return started_ && ready_ == threads_.size() + (reader_.joinable() ? 1 : 0);
  }

  void run_read(const std::function<void()>& work) {
    Job job{&work, 1, 0, nullptr};
    {
      std::unique_lock lock(mutex_);
      if (reader_.joinable() && read_job_ == nullptr && !stopping_) {
        read_job_ = &job;
        read_wake_.notify_all();
        done_.wait(lock, [&job] { return job.places == 0; });
        if (job.thrown) std::rethrow_exception(job.thrown);
        return;
      }
    }
    // The reader's thread is busy with another read, or absent.
    work();
  }

  void run(unsigned count, const std::function<void()>& work) {
    Job job{&work, count > 1 ? count - 1 : 0, 0, nullptr};
    const bool posted = job.places > 0;
    if (posted) {
      {
        std::lock_guard lock(mutex_);
        jobs_.push_back(&job);
      }
      wake_.notify_all();
    }
    std::exception_ptr own;
    try {
      work();
    } catch (...) {
      own = std::current_exception();
    }
    if (posted) {
      std::unique_lock lock(mutex_);
      // Places no worker took are given up: the work is done.
      std::erase(jobs_, &job);
      done_.wait(lock, [&job] { return job.active == 0; });
    }
    if (own) std::rethrow_exception(own);
    if (job.thrown) std::rethrow_exception(job.thrown);
  }

 private:
  void serve() {
    ::pthread_setname_np(::pthread_self(), "reader worker");
    platform::prepare_thread_heap(WORKER_HEAP_PRESENT);
    std::unique_lock lock(mutex_);
    ++ready_;
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      Job* job = jobs_.front();
      if (--job->places == 0) jobs_.pop_front();
      ++job->active;
      lock.unlock();
      std::exception_ptr thrown;
      try {
        (*job->work)();
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      if (thrown && !job->thrown) job->thrown = thrown;
      if (--job->active == 0) done_.notify_all();
    }
  }

  // The reader's own thread: one read at a time, its heap prepared once.
  void serve_reads() {
    ::pthread_setname_np(::pthread_self(), "reader");
    platform::prepare_thread_heap(READER_HEAP_PRESENT);
    std::unique_lock lock(mutex_);
    ++ready_;
    for (;;) {
      read_wake_.wait(lock, [this] { return stopping_ || read_job_ != nullptr; });
      if (stopping_ && read_job_ == nullptr) return;
      Job* job = read_job_;
      lock.unlock();
      try {
        (*job->work)();
      } catch (...) {
        job->thrown = std::current_exception();
      }
      lock.lock();
      job->places = 0;
      read_job_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a job was posted, or the workers stop
  std::condition_variable done_;  // a worker finished its place in a job
  std::deque<Job*> jobs_;         // jobs with places left, oldest first
  std::vector<std::thread> threads_;
  std::thread reader_;
  std::condition_variable read_wake_;  // a read was posted, or the threads stop
  Job* read_job_ = nullptr;            // the read the reader's thread runs or is to run
  std::size_t ready_ = 0;              // threads that have prepared their heaps
  bool started_ = false;
  bool stopping_ = false;
};

Workers& workers() {
  static Workers w;
  return w;
}

}  // namespace

void start_reader_workers() {
  const unsigned threads = scan_thread_count();
  workers().start(threads > 1 ? threads - 1 : 0);
}

bool reader_workers_ready() { return workers().ready(); }

void run_on_reader_thread(const std::function<void()>& work) {
  start_reader_workers();
  workers().run_read(work);
}

void run_on_workers(unsigned count, const std::function<void()>& work) {
  start_reader_workers();
  workers().run(count, work);
}

}  // namespace qz::reader
