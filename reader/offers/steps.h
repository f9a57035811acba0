#pragma once
// Offer steps: many offers give their rewards through a chain of steps (daily
// rewards, progress stages, levels) kept in a list or dictionary somewhere
// inside the offer object. For an offer whose own prize is empty the search
// walks the offer's object graph (bounded in objects, depth and items) for
// the collection that looks most like such a chain, and describes the
// offer's fields ("shape") and the data objects it references ("dto").

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/offers/fields.h"

namespace qz::reader {

inline constexpr int MAX_STEP_SEARCH_OBJECTS = 80;
inline constexpr int MAX_STEP_SEARCH_DEPTH = 3;
inline constexpr std::size_t MAX_STEP_ITEMS = 120;
inline constexpr int DTO_DEPTH = 3;

struct ObjectField {
  std::string name;
  std::uint64_t offset = 0;
  friend bool operator==(const ObjectField&, const ObjectField&) = default;
};

// The fields of the object's class and its parents at offsets 8 to 1023,
// by offset then name; "field table not set up yet" for an empty table.
ReadResult<std::vector<ObjectField>> list_object_fields(OfferReader& r, std::uint64_t object);

// A prize value has contents: for an object with "primary" or "secondary",
// either of them (primary first) has contents; otherwise any member that is a
// non-empty object or array or a number other than 0.
bool prize_has_contents(const core::Json& prize);

// One steps collection found by the search.
struct StepCandidate {
  int priority = 0;
  std::size_t steps = 0;
};
// Whether a candidate takes the place of the best so far: there is none, its
// priority is higher, or the priorities are equal and it has more steps.
bool candidate_replaces(const std::optional<StepCandidate>& best, const StepCandidate& candidate);

bool is_prize_like(OfferReader& r, std::uint64_t object);
std::optional<core::Json> read_step_entry(OfferReader& r, std::int64_t index, std::uint64_t step);
std::optional<core::Json> read_keyed_step_entry(OfferReader& r, std::int32_t key, std::uint64_t step);
std::string describe_value(OfferReader& r, std::uint64_t value);
core::Json dump_dto(OfferReader& r, std::uint64_t object, int depth);

// The element with "steps_from", "steps", "shape" and "dto" added as the
// offer's prize and object graph call for; never fails.
core::Json find_offer_steps(OfferReader& r, std::uint64_t offer, core::Json element);

}  // namespace qz::reader
