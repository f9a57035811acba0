#include "src/shell/dispatcher.h"

#include <exception>

#include "core/ui_log.h"

namespace qz::app::shell {

std::expected<Answer, std::string> run_guarded(const Handler& handler, const Call& call) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown exception"));
  }
}

namespace {

// The command's answer as the page receives it; the failure's text when the handler threw.
std::expected<Reply, std::string> run_command(const Command& cmd, const Call& call) {
  if (cmd.handler) {
    auto result = run_guarded(cmd.handler, call);
    if (!result) return std::unexpected(result.error());
    if (!*result) return Reply(std::unexpected(result->error()));
    return write_answer(**result);
  }
  try {
    return cmd.text_handler(call);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown exception"));
  }
}

void answer_substitute(const Command& cmd, const Call& call, std::string_view failure) {
  Json value = nullptr;
  if (cmd.substitute) {
    try {
      value = cmd.substitute(failure);
    } catch (...) {
      value = nullptr;
    }
  }
  respond_json(call.responder, value);
}

}  // namespace

void Dispatcher::dispatch(Call call) const {
  if (!access_.allows(call)) {
    call.responder.reject("Command " + call.command + " not allowed by ACL");
    return;
  }
  const Command* cmd = table_->find(call.command);
  if (!cmd || (!cmd->handler && !cmd->text_handler)) {
    call.responder.reject("Command " + call.command + " not found");
    return;
  }
  if (cmd->mode == Mode::Sync) {
    auto result = run_command(*cmd, call);
    if (!result) {
      core::log_diag("command " + call.command + " failed: " + result.error());
      call.responder.reject(std::string(SYNC_FAILURE_TEXT));
      return;
    }
    call.responder.answer(std::move(*result));
    return;
  }
  // The job keeps the table alive and owns its own copy of the call.
  auto table = table_;
  auto shared_call = std::make_shared<Call>(std::move(call));
  pool_.submit(
      [table, cmd, shared_call] {
        auto result = run_command(*cmd, *shared_call);
        if (!result) {
          core::log_diag("command " + shared_call->command + " failed: " + result.error());
          answer_substitute(*cmd, *shared_call, "job failed: " + result.error());
          return;
        }
        shared_call->responder.answer(std::move(*result));
      },
      [table, cmd, shared_call] { answer_substitute(*cmd, *shared_call, "job cancelled"); });
}

}  // namespace qz::app::shell
