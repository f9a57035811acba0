#pragma once
// The programs compiled into the executable: a table of JSON texts, read
// afresh on every use.

#include <string_view>
#include <vector>

#include "src/automation/program.h"

namespace qz::app::automation {

struct ProgramRow {
  std::string_view name;
  std::string_view text;
};

// The eight rows in their fixed order.
const std::vector<ProgramRow>& program_table();

// Every row that reads and validates, in table order; a refused row is left
// out after its line went to `report` (standard error when empty).
std::vector<Program> read_program_rows(const std::vector<ProgramRow>& rows, const ProblemReport& report = {});
std::vector<Program> builtin_programs(const ProblemReport& report = {});

}  // namespace qz::app::automation
