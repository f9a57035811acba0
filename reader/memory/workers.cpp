#include "reader/memory/workers.h"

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
    for (auto& t : threads_) t.join();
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
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return started_ && ready_ == threads_.size();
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
    platform::prepare_thread_heap();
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

  std::mutex mutex_;
  std::condition_variable wake_;  // a job was posted, or the workers stop
  std::condition_variable done_;  // a worker finished its place in a job
  std::deque<Job*> jobs_;         // jobs with places left, oldest first
  std::vector<std::thread> threads_;
  std::size_t ready_ = 0;  // workers that have prepared their heaps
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

void run_on_workers(unsigned count, const std::function<void()>& work) {
  start_reader_workers();
  workers().run(count, work);
}

}  // namespace qz::reader
