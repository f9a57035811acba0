#pragma once
// The command dispatcher: checks a call against the access table, finds its
// handler by exact name, and runs it. A synchronous handler runs on the
// calling (event-loop) thread and answers before dispatch returns; an
// asynchronous one runs as one job on the worker pool and answers from there.
//
// Anything a handler throws is caught here: a synchronous command rejects
// with a short text, an asynchronous one answers its substitute value; both
// are logged. No call goes unanswered and nothing reaches the process.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/access.h"
#include "src/shell/call.h"
#include "src/shell/pool.h"
#include "src/shell/registry.h"

namespace qz::app::shell {

inline constexpr std::string_view SYNC_FAILURE_TEXT = "внутренняя ошибка";

class Dispatcher {
 public:
  Dispatcher(AccessTable access, std::shared_ptr<const CommandTable> table, WorkerPool& pool)
      : access_(std::move(access)), table_(std::move(table)), pool_(pool) {}

  // Takes the call; its responder is answered exactly once, now (access,
  // name, synchronous commands) or later from the pool.
  void dispatch(Call call) const;

  const CommandTable& table() const { return *table_; }

 private:
  AccessTable access_;
  std::shared_ptr<const CommandTable> table_;
  WorkerPool& pool_;
};

// Runs a handler and turns anything it throws into a failure text.
std::expected<Answer, std::string> run_guarded(const Handler& handler, const Call& call);

}  // namespace qz::app::shell
