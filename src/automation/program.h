#pragma once
// Clicker programs: the record, its reader and validation, and the answer of
// programs_list.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "src/automation/options.h"
#include "src/automation/steps.h"

namespace qz::app::automation {

struct Program {
  std::string id;
  std::string title;
  std::string title_en;
  std::string about;
  std::string group = "collect";
  bool experimental = false;
  std::optional<std::string> warning;
  std::vector<OptionDecl> options;
  std::vector<Step> steps;
};

// The run option every program has, appended by validation when missing.
OptionDecl dry_run_option();

// One `OptionDecl` from a JSON object or an array of its eight members.
std::expected<OptionDecl, ReadError> read_option_decl(const Json& value);

// A program's JSON text, read and validated; the message of the first
// failure otherwise (reader messages carry their position in the text).
std::expected<Program, std::string> parse_program(std::string_view text);

// As `parse_program`, for one row of a program table: a failure writes the
// line "program {name}: {message}" to `report` (standard error when empty)
// and gives nothing.
using ProblemReport = std::function<void(const std::string& line)>;
std::optional<Program> read_program(std::string_view name, std::string_view text, const ProblemReport& report = {});

// The programs_list answer for these programs: id, title, title_en, about,
// group, experimental, warning (left out when absent) and options.
Json programs_list_json(const std::vector<Program>& programs);

}  // namespace qz::app::automation
