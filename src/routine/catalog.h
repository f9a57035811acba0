#pragma once
// The routine catalog: one JSON document compiled into the program with the
// routine's tasks, the navigation step lists ("nav") and the battle kinds of
// the battle lines. It is read strictly and checked against the built-in
// programs once per process (both are compiled in, so the answer cannot
// change); every use shares that answer.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "src/automation/options.h"
#include "src/automation/program.h"
#include "src/automation/steps.h"

namespace qz::app::routine {

using automation::Captions;
using automation::OptionDecl;
using automation::Program;
using automation::PveStep;
using automation::Step;
using core::Json;

// The game counters that tell whether a task has work, in declaration order.
enum class Needs { Mail, Quests, Playtime, ArenaTokens, TagTokens, Advanced, Pass };
std::string_view needs_name(Needs needs);  // "mail", "quests", ... "pass"
std::optional<Needs> needs_from_name(std::string_view name);

struct CatalogTask {
  std::string id;
  std::string title;
  std::string title_en;
  std::string about;
  std::string about_en;
  std::string group;  // "collect" or "battle" (checked by the loader)
  std::optional<std::string> nav;
  std::optional<std::string> program;
  std::optional<Needs> needs;
  bool planned = false;
  bool live_check = false;
  bool companion = false;
  std::optional<std::string> why;
  std::optional<std::string> why_en;
  std::vector<OptionDecl> options;
};

enum class LineMode { Replay, Next };
std::string_view line_mode_name(LineMode mode);  // "replay", "next"
std::optional<LineMode> line_mode_from_name(std::string_view name);

// One difficulty of a kind.
struct Choice {
  std::string id;
  std::string title;
  std::string title_en;
  Captions any;
  std::optional<std::int64_t> code;
};

// One place of a kind (a dungeon, a crypt, a chapter, a part of the tower).
struct Target {
  std::string id;
  std::string title;
  std::string title_en;
  std::vector<std::int64_t> region;
  Captions any;
  std::optional<std::uint32_t> stages;
  std::optional<std::uint32_t> hard_stages;
  std::optional<std::uint32_t> step;
  std::optional<std::string> resource;
  std::optional<std::vector<LineMode>> modes;
};

// One battle kind.
struct Kind {
  std::string id;
  std::string title;
  std::string title_en;
  std::string about;
  std::string about_en;
  bool planned = false;
  std::optional<std::string> why;
  std::optional<std::string> why_en;
  bool live_check = false;
  std::optional<std::string> task;
  std::optional<std::string> resource;
  std::vector<std::int64_t> region;
  std::string pick;  // "", "stage" or "difficulty"
  bool tab = false;
  std::vector<Target> targets;
  std::vector<Choice> difficulties;
  std::vector<LineMode> modes;
  std::uint32_t stages = 0;
  Captions stage_any;
  bool down_up = false;
  bool gems = false;
  std::optional<std::string> nav;
  std::optional<PveStep> battle;
  std::uint32_t max_defeats = 0;
};

struct Catalog {
  std::vector<CatalogTask> tasks;
  std::map<std::string, std::vector<Step>> nav;  // by entry name
  std::vector<Kind> kinds;
};

// A loaded catalog with the built-in programs it was checked against.
struct RoutineCatalog {
  Catalog catalog;
  std::vector<Program> programs;
};

// The compiled-in document (UTF-8 JSON text).
std::string_view catalog_text();

// Reads a catalog document strictly: a missing required key, a key given
// twice in one record, a wrong type or a number out of range fails the
// whole document with the reader's message and its position ("... at line
// L, column C"); unknown keys are skipped; the later of two nav entries of
// one name wins.
std::expected<Catalog, std::string> read_catalog(std::string_view text);

// The loader's checks of a read catalog against the programs; the first
// failure's message ("routine: no nav.home", "routine: kind dungeon: no
// stages", ...).
std::expected<void, std::string> check_catalog(const Catalog& catalog, const std::vector<Program>& programs);

// The compiled-in catalog read and checked against `builtin_programs()`. Its
// text and the programs are both compiled in, so every reading gives the same
// answer: it is read once, on first use, and shared by every caller after.
// A failure makes the routine unavailable.
const std::expected<RoutineCatalog, std::string>& routine_catalog();
// A copy of it, for a caller that keeps its own.
std::expected<RoutineCatalog, std::string> load_routine_catalog();
// The same for another text (tests, the benchmark).
std::expected<RoutineCatalog, std::string> load_routine_catalog(std::string_view text);

// Lookups by exact id, the first match winning; null when none matches or
// the id is absent.
const CatalogTask* find_task(const Catalog& catalog, std::string_view id);
const Kind* find_kind(const Catalog& catalog, std::string_view id);
const Target* find_target(const Kind& kind, const std::optional<std::string>& id);
const Choice* find_difficulty(const Kind& kind, const std::optional<std::string>& id);
const Program* find_program(const std::vector<Program>& programs, std::string_view id);

// Values of one battle line from its kind, its chosen target (or none) and
// its difficulty id:
// the stage count (kind's stages; the target's stages when given; its
// hard_stages when given and the difficulty is "hard");
std::uint32_t line_stage_count(const Kind& kind, const Target* target, const std::optional<std::string>& difficulty);
// the stage step (the target's step when given and not 0, else 1);
std::uint32_t line_stage_step(const Target* target);
// the allowed modes (the target's modes when it has a "modes" member; else
// the kind's when not empty; else replay alone). A target whose modes list
// is empty counts as giving none, so the answer is never empty;
std::vector<LineMode> allowed_line_modes(const std::vector<LineMode>& kind_modes, const Target* target);
// the fuel counter (the target's resource, else the kind's, else none);
std::optional<std::string> line_fuel_counter(const Kind& kind, const Target* target);
// the regions (the target's list when not empty, else the kind's).
const std::vector<std::int64_t>& line_regions(const Kind& kind, const Target* target);

// The kind's battle completed for one line (none without a battle): the
// battle's captions and waits; code, tab, tabs_all and pick from the chosen
// difficulty or the current stage ("{n}" in stage_any replaced); the line's
// regions and fuel counter; floor the current stage for pick "stage", else
// 0. reserve, max_battles, stop_losses and stop_wins are left at 0 for the
// runner to fill from the line's settings and today's counters.
std::optional<PveStep> line_pve_step(const Kind& kind, const Target* target, const Choice* difficulty,
                                     std::uint32_t current_stage);

// A nav entry's steps for one line: in the any lists of tap_text, seek and
// wait_text every caption that is exactly "{target}" or "{difficulty}" is
// replaced in place by the chosen one's captions (by nothing when none is
// chosen); a step whose any list ends up empty is left out, and so are the
// entry's home steps.
std::vector<Step> fill_nav_placeholders(const std::vector<Step>& entry, const Target* target, const Choice* difficulty);

// A needs count from the counters document, or none when it is unknown.
std::optional<std::int64_t> needs_count(Needs needs, const Json& counters);

// The written forms handed to the pages: every member of the record in
// declaration order, absent optional members left out, a kind's battle left
// out (the pages do not use it), a task's options as written by
// automation::write_option_decl, needs by name.
Json task_json(const CatalogTask& task);
Json kind_json(const Kind& kind);

}  // namespace qz::app::routine
