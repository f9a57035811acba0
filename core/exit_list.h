#pragma once
// What an orderly exit must do before the process ends: stop every periodic
// worker, then write every store that holds unsaved changes. Workers stop
// first so that none of them changes a store after it was written; within
// each kind the newest registration goes first (a store registered by a
// subsystem that started later may depend on one that started earlier).
//
// The shell runs the list on every orderly exit (the tray's quit, closing the
// window when set to quit, a restart into an update). Each entry runs once.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qz::core {

class ExitList {
 public:
  enum class Kind { Worker, Store };

  // Removes its entry when destroyed, waiting for it if it is running on
  // another thread, so an entry never runs on an object that is gone.
  class Registration {
   public:
    Registration() = default;
    Registration(ExitList* list, std::uint64_t id) : list_(list), id_(id) {}
    Registration(Registration&& other) noexcept : list_(other.list_), id_(other.id_) { other.list_ = nullptr; }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    void reset();

   private:
    ExitList* list_ = nullptr;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] Registration add_worker(std::string name, std::function<void()> stop);
  [[nodiscard]] Registration add_store(std::string name, std::function<void()> flush);

  // Stops the workers, then flushes the stores; an entry that throws is
  // logged and the rest still run. Answers how many entries ran.
  std::size_t run_exit();

  // Names of the entries not yet run, in the order run_exit would run them.
  std::vector<std::string> pending() const;

 private:
  struct Entry {
    std::uint64_t id;
    Kind kind;
    std::string name;
    std::function<void()> fn;
  };
  Registration add(Kind kind, std::string name, std::function<void()> fn);
  void remove(std::uint64_t id);
  std::vector<Entry>::iterator next_locked();

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
  std::uint64_t running_id_ = 0;
  std::thread::id running_thread_;
};

// The process's list.
ExitList& exit_list();

}  // namespace qz::core
