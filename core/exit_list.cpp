#include "core/exit_list.h"

#include <algorithm>
#include <exception>

#include "core/ui_log.h"

namespace qz::core {

ExitList::Registration& ExitList::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    list_ = other.list_;
    id_ = other.id_;
    other.list_ = nullptr;
  }
  return *this;
}

void ExitList::Registration::reset() {
  if (list_) list_->remove(id_);
  list_ = nullptr;
}

ExitList::Registration ExitList::add_worker(std::string name, std::function<void()> stop) {
  return add(Kind::Worker, std::move(name), std::move(stop));
}

ExitList::Registration ExitList::add_store(std::string name, std::function<void()> flush) {
  return add(Kind::Store, std::move(name), std::move(flush));
}

ExitList::Registration ExitList::add(Kind kind, std::string name, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.push_back(Entry{id, kind, std::move(name), std::move(fn)});
  return Registration(this, id);
}

void ExitList::remove(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
  // An entry running on this very thread (it drops its own registration)
  // must not wait for itself; run_exit keeps no reference to it.
  if (running_thread_ == std::this_thread::get_id()) return;
  done_.wait(lock, [&] { return running_id_ != id; });
}

// The newest worker, else the newest store.
std::vector<ExitList::Entry>::iterator ExitList::next_locked() {
  for (Kind kind : {Kind::Worker, Kind::Store}) {
    for (auto it = entries_.end(); it != entries_.begin();) {
      --it;
      if (it->kind == kind) return it;
    }
  }
  return entries_.end();
}

std::size_t ExitList::run_exit() {
  std::size_t ran = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    auto it = next_locked();
    if (it == entries_.end()) break;
    Entry entry = std::move(*it);
    entries_.erase(it);
    running_id_ = entry.id;
    running_thread_ = std::this_thread::get_id();
    lock.unlock();
    try {
      entry.fn();
    } catch (const std::exception& e) {
      log_diag("exit: " + entry.name + ": " + e.what());
    } catch (...) {
      log_diag("exit: " + entry.name + ": unknown failure");
    }
    ++ran;
    lock.lock();
    running_id_ = 0;
    running_thread_ = {};
    done_.notify_all();
  }
  return ran;
}

std::vector<std::string> ExitList::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (Kind kind : {Kind::Worker, Kind::Store})
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->kind == kind) names.push_back(it->name);
  return names;
}

ExitList& exit_list() {
  static ExitList* list = new ExitList();  // never destroyed: registrations may outlive statics
  return *list;
}

}  // namespace qz::core
