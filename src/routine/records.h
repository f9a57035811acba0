#pragma once
// What one routine run is asked to do and what it produces: the request, the
// result of each task or battle line, the summary of the run, the progress
// lines streamed to the pages as "routine" events, and their JSON forms (the
// events' payloads and the day log's records).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::routine {

using core::Json;

struct RunRequest {
  // "button" for the routine_run command; for the scheduler "window:" and the
  // window occurrence key, "idle" or "resume".
  std::string trigger;
  // Restricts the run to these task and line ids; none: the account's switches decide.
  std::optional<std::vector<std::string>> only;
  // A check run: programs read the screen but never tap, nothing is counted or saved.
  bool dry = false;
  // The game window's client area is 16:10 (filled in by the run before the executor starts).
  bool aspect_ok = false;
};

// The outcome of one task or line, numbered as the day log and the pages know them.
enum class TaskState : std::uint8_t { Skipped, Done, Unchecked, Unverified, Failed, Off, Locked, Dry };

// "skipped", "done", "unchecked", "unverified", "failed", "off", "locked", "dry".
std::string_view task_state_name(TaskState state);

struct TaskResult {
  std::string id;                   // the task id, or the line id of a battle line
  std::optional<std::string> kind;  // the line's battle kind; none for a collect task
  TaskState state = TaskState::Failed;
  std::optional<std::int64_t> before;  // the memory counter before the item
  std::optional<std::int64_t> after;   // the same counter after it
  std::uint64_t count = 0;             // what was collected, or the number of battles
  std::uint32_t taps = 0;
  std::uint32_t battles = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint32_t gems = 0;
  std::optional<std::uint32_t> stage;  // the stage a stage line ended on
  std::string note;
  std::uint64_t ms = 0;
  bool operator==(const TaskResult&) const = default;
};

// A result before anything is known: failed, with the note.
TaskResult fresh_result(std::string id, std::string note = {});

struct RunSummary {
  bool ok = false;
  bool dry = false;
  std::string trigger;
  std::optional<std::string> error;
  std::vector<TaskResult> tasks;
  std::uint32_t taps = 0;
  std::uint64_t ms = 0;
  bool memory = false;  // the counters had a usable "resources" section at the start
  std::optional<Json> res_before;
  std::optional<Json> res_after;
};

struct RoutineProgress {
  std::optional<std::string> task;
  std::string kind;  // "stop", "info", "task", "skip", "fail", "result", "done", or a program's own
  std::string text;
  std::optional<TaskState> state;
  std::optional<std::uint32_t> battles;
  std::optional<std::uint32_t> wins;
  std::optional<std::uint32_t> losses;
  bool operator==(const RoutineProgress&) const = default;
};

// {id, kind, state, before, after, count, taps, battles, wins, losses, gems, stage, note, ms}
Json task_result_json(const TaskResult& result);
// The payload of "routine-done": {ok, dry, trigger, error, tasks, taps, ms, memory, res_before, res_after}.
Json run_summary_json(const RunSummary& summary);
// The payload of "routine": {task, kind, text, state, battles, wins, losses}.
Json progress_json(const RoutineProgress& progress);

// The day log's record of one result (its note shortened).
Json task_log_record(std::uint64_t t, std::string_view ak, const TaskResult& result, bool dry);
// The day log's record of the run, written after its results' records.
Json run_log_record(std::uint64_t t, std::string_view ak, const RunSummary& summary);

// Folds bracketed passages of a note: "a (b (c) d) «e» f" becomes "a (…) «…» f".
std::string shorten_note(std::string_view text);

}  // namespace qz::app::routine
