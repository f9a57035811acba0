#include "src/routine/records.h"

#include <array>

namespace qz::app::routine {

namespace {

template <typename T>
Json opt(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json opt_state(const std::optional<TaskState>& state) {
  return state ? Json(std::string(task_state_name(*state))) : Json(nullptr);
}

}  // namespace

std::string_view task_state_name(TaskState state) {
  static constexpr std::array<std::string_view, 8> NAMES = {"skipped", "done", "unchecked", "unverified",
                                                            "failed",  "off",  "locked",    "dry"};
  const auto i = static_cast<std::size_t>(state);
  return i < NAMES.size() ? NAMES[i] : "failed";
}

TaskResult fresh_result(std::string id, std::string note) {
  TaskResult r;
  r.id = std::move(id);
  r.note = std::move(note);
  return r;
}

Json task_result_json(const TaskResult& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["kind"] = opt(r.kind);
  j["state"] = std::string(task_state_name(r.state));
  j["before"] = opt(r.before);
  j["after"] = opt(r.after);
  j["count"] = r.count;
  j["taps"] = r.taps;
  j["battles"] = r.battles;
  j["wins"] = r.wins;
  j["losses"] = r.losses;
  j["gems"] = r.gems;
  j["stage"] = opt(r.stage);
  j["note"] = r.note;
  j["ms"] = r.ms;
  return j;
}

Json run_summary_json(const RunSummary& s) {
  Json tasks = Json::array();
  for (const auto& r : s.tasks) tasks.push_back(task_result_json(r));
  Json j = Json::object();
  j["ok"] = s.ok;
  j["dry"] = s.dry;
  j["trigger"] = s.trigger;
  j["error"] = opt(s.error);
  j["tasks"] = std::move(tasks);
  j["taps"] = s.taps;
  j["ms"] = s.ms;
  j["memory"] = s.memory;
  j["res_before"] = s.res_before ? *s.res_before : Json(nullptr);
  j["res_after"] = s.res_after ? *s.res_after : Json(nullptr);
  return j;
}

Json progress_json(const RoutineProgress& p) {
  Json j = Json::object();
  j["task"] = opt(p.task);
  j["kind"] = p.kind;
  j["text"] = p.text;
  j["state"] = opt_state(p.state);
  j["battles"] = opt(p.battles);
  j["wins"] = opt(p.wins);
  j["losses"] = opt(p.losses);
  return j;
}

Json task_log_record(std::uint64_t t, std::string_view ak, const TaskResult& r, bool dry) {
  Json j = Json::object();
  j["t"] = t;
  j["ak"] = std::string(ak);
  j["kind"] = "task";
  j["id"] = r.id;
  j["line"] = opt(r.kind);
  j["state"] = std::string(task_state_name(r.state));
  j["before"] = opt(r.before);
  j["after"] = opt(r.after);
  j["count"] = r.count;
  j["taps"] = r.taps;
  j["battles"] = r.battles;
  j["wins"] = r.wins;
  j["losses"] = r.losses;
  j["gems"] = r.gems;
  j["stage"] = opt(r.stage);
  j["ms"] = r.ms;
  j["dry"] = dry;
  j["note"] = shorten_note(r.note);
  return j;
}

Json run_log_record(std::uint64_t t, std::string_view ak, const RunSummary& s) {
  Json j = Json::object();
  j["t"] = t;
  j["ak"] = std::string(ak);
  j["kind"] = "run";
  j["ok"] = s.ok;
  j["dry"] = s.dry;
  j["trigger"] = s.trigger;
  j["taps"] = s.taps;
  j["ms"] = s.ms;
  j["memory"] = s.memory;
  j["error"] = s.error ? Json(shorten_note(*s.error)) : Json(nullptr);
  return j;
}

std::string shorten_note(std::string_view text) {
  // Bracket kinds of the open passages, outermost first: '(' or '«'.
  std::string open;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // One whole UTF-8 character (a stray continuation byte stands alone).
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0)
      len = 4;
    else if (lead >= 0xE0)
      len = 3;
    else if (lead >= 0xC0)
      len = 2;
    if (i + len > text.size()) len = text.size() - i;
    const std::string_view ch = text.substr(i, len);
    i += len;

    const bool opens_paren = ch == "(";
    const bool opens_quote = ch == "«";
    const bool closes_paren = ch == ")";
    const bool closes_quote = ch == "»";
    if (opens_paren || opens_quote) {
      if (open.empty()) {
        out += ch;
        out += "…";
      }
      open.push_back(opens_paren ? '(' : '<');
      continue;
    }
    if (closes_paren || closes_quote) {
      if (open.empty()) {
        out += ch;
        continue;
      }
      if (open.back() == (closes_paren ? '(' : '<')) {
        open.pop_back();
        if (open.empty()) out += ch;
      }
      continue;
    }
    if (open.empty()) out += ch;
  }
  return out;
}

}  // namespace qz::app::routine
