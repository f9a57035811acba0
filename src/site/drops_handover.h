#pragma once
// This PC's boss-chest drops handed to the site page: the PC's id (pc.id in
// the drops folder), one document with a short summary of every account's
// drop store, held under a size by listing fewer events and periods, and the
// script that merges it into the page's "qv:drops" beside what other PCs
// handed over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "src/drops/store.h"

namespace qz::app::site {

inline constexpr std::size_t DROPS_DOC_MAX_CHARS = 61440;

// The id in pc.id: exactly eight hexadecimal digits once white space is
// trimmed, kept as written.
std::optional<std::string> valid_pc_id(std::string_view file_text);

// The PC id for a hand-over: "pc" without a drops folder; else the id in
// pc.id, or a new lowercase one (from `random32`) written there (a failure
// to write is ignored; the id serves this hand-over all the same).
std::string pc_id(const std::optional<std::filesystem::path>& drops_folder,
                  const std::function<std::uint32_t()>& random32);

// The compact summary of one store with at most `weeks` week periods,
// `months` month periods and the `recent` newest events.
using DropSummary =
    std::function<core::Json(const drops::Store&, std::size_t weeks, std::size_t months, std::size_t recent)>;

struct DropsLimits {
  std::size_t recent = 10, weeks = 26, months = 13;
  friend bool operator==(const DropsLimits&, const DropsLimits&) = default;
};

// {v:2, src:"zeveru", pc, t, accounts} as compact text, with the limits it
// was built with. The limits fall (recent by 5 with weeks by 2, then weeks
// to 4, then months to 1, then weeks to 1) until the text fits
// DROPS_DOC_MAX_CHARS; the last build is used whatever its size.
struct DropsDocument {
  std::string text;
  DropsLimits limits;
  int builds = 0;
};
DropsDocument drops_document(const std::vector<std::pair<std::string, drops::Store>>& stores, const std::string& pc,
                             const DropSummary& summary);

// The merge script for the page, for the site `authority` (host and port as
// `location.host` shows them).
std::string drops_script(std::string_view document_text, std::string_view authority);

// inject_drops: every failure is silent.
struct DropsHandOverDeps {
  std::function<bool()> view_exists;
  std::function<std::vector<std::pair<std::string, drops::Store>>()> stores;  // only stores with events
  std::function<std::optional<std::filesystem::path>()> folder;
  std::function<std::uint32_t()> random32;
  DropSummary summary;
  std::function<bool(const std::string& script)> evaluate;
  std::string authority;
};
void inject_drops(const DropsHandOverDeps& deps);

}  // namespace qz::app::site
