#pragma once
// What the account extractors share: the context each is handed, and the
// value conversions of the account document (rounding, integers made from
// doubles, doubles as JSON, shard type names, id order).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_builder.h"
#include "core/pyjson.h"
#include "reader/memory/field_access.h"
#include "reader/memory/view.h"

namespace qz::reader {

// One account read's bound on its document. A real account has at most a
// few thousand heroes (about 40 values each) and a few tens of thousands of
// artifacts (about 60 values each): some 3 million values and 20 MB of keys
// at the very most. Past 8 million values or 128 MiB of key and string text
// the game's memory is garbage (say, one artifact referenced a million
// times) and the read stops, before the document takes gigabytes.
inline constexpr std::uint64_t ACCOUNT_MAX_VALUES = 8'000'000;
inline constexpr std::uint64_t ACCOUNT_MAX_TEXT_BYTES = 128ull * 1024 * 1024;
// And one read's bound in bytes on what it holds in memory: the document
// (DOCUMENT_VALUE_BYTES a value, plus its text) and the read's work (the
// game's pages it holds, the lists of references it read). Such an account
// needs some 250 MB; garbage claiming lists of ten million items is stopped
// here, with the budget's text, before it takes gigabytes.
inline constexpr std::uint64_t ACCOUNT_MAX_READ_BYTES = 512ull * 1024 * 1024;

// What each account extractor is handed: the read's View, its field handles
// over the pack, the warnings (readable but suspicious data, in order) and
// the document's budget.
struct ExtractContext {
  std::vector<std::string> warnings;
  const View& view;
  GameFields& fields;
  core::DocumentBudget& budget;

  // Counts values (and text bytes) about to enter the document; the
  // budget's text once it is spent.
  ReadResult<void> charge(std::uint64_t values, std::uint64_t bytes = 0) {
    if (!budget.take(values, bytes)) return std::unexpected(budget.exceeded_text());
    return {};
  }
  ReadResult<void> charge_tree(const core::Json& v) {
    if (!budget.take_tree(v)) return std::unexpected(budget.exceeded_text());
    return {};
  }
};

// x written with `places` decimals (the exact binary value rounded) and read
// back; non-finite values unchanged.
double round_to(double x, int places);
// To the nearest integer, ties to even, saturated (NaN gives 0).
std::int64_t round_to_i64(double x);
// A double as JSON: a float, or null when it is not finite.
core::Json json_double(double x);

std::string shard_type_name(std::int32_t id);

// Stable sort by id, ascending.
void sort_by_id(std::vector<std::pair<std::int32_t, core::Json>>& entries);

// A document array whose items are read in the game's order and stand in id
// order (stable), with each item's canonical text written as it is added,
// for the account fingerprint.
class ArrayById {
 public:
  explicit ArrayById(std::size_t expected) { items_.reserve(expected); }
  void add(std::int32_t id, core::Json item) {
    texts_.add(item);
    items_.emplace_back(id, std::move(item));
  }
  // Takes over the items of `more` as the next ones, in their order.
  void append(ArrayById&& more) {
    items_.reserve(items_.size() + more.items_.size());
    for (auto& item : more.items_) items_.push_back(std::move(item));
    more.items_.clear();
    texts_.append(std::move(more.texts_));
  }
  // The array in id order, and its items' texts in the same order.
  core::Json finish(core::PyjsonItems& texts);

 private:
  std::vector<std::pair<std::int32_t, core::Json>> items_;
  core::PyjsonItems texts_;
};

}  // namespace qz::reader
