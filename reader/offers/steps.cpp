#include "reader/offers/steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/try.h"
#include "reader/offers/json.h"

namespace qz::reader {

using core::Json;
using offers_json::append_member;
using offers_json::ObjectBuilder;

namespace {

constexpr std::uint64_t MIN_FIELD_OFFSET = 8;
constexpr std::uint64_t MAX_FIELD_OFFSET = 1023;
// Fields one offer's "dto" describes at most: a field table of garbage could
// otherwise make four nested levels of thousands of fields each.
constexpr std::size_t DTO_FIELD_BUDGET = 4096;

constexpr std::array<std::string_view, 7> COLLECTION_WORDS = {"Step",  "Prize",    "Reward", "Day",
                                                              "Stage", "Progress", "Level"};
constexpr std::array<std::string_view, 8> META_WORDS = {"day",   "index", "number",    "step",
                                                        "order", "level", "threshold", "point"};
constexpr std::array<std::string_view, 5> NEVER_FOLLOWED = {"DateCondition", "PurchaseLimit", "PurchaseDates", "Title",
                                                            "Description"};

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ReadResult<const FieldTable*> class_field_table(OfferReader& r, std::uint64_t object) {
  if (object == 0) return std::unexpected(std::string("null object"));
  QZ_TRY(cls, r.v.read_u64(object));
  auto it = r.tables.tables.find(cls);
  if (it == r.tables.tables.end()) {
    QZ_TRY(table, build_field_table(r.v, r.tables.runtime, cls));
    if (!table) return std::unexpected(std::string("field table not set up yet"));
    it = r.tables.tables.emplace(cls, std::move(*table)).first;
  }
  if (it->second.empty()) return std::unexpected(std::string("field table not set up yet"));
  return &it->second;
}

struct Candidate {
  StepCandidate rank;
  std::string path;
  Json steps;
};

// The best steps collection of the offer's object graph, if any.
std::optional<Candidate> search_steps(OfferReader& r, std::uint64_t offer) {
  struct Pending {
    std::string path;
    std::uint64_t object;
    int depth;
  };
  std::vector<Pending> stack{{"", offer, 0}};
  std::optional<Candidate> best;
  int examined = 0;
  while (!stack.empty() && examined < MAX_STEP_SEARCH_OBJECTS) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    auto fields = list_object_fields(r, current.object);
    for (const ObjectField& f : fields ? *fields : std::vector<ObjectField>{}) {
      if (std::find(NEVER_FOLLOWED.begin(), NEVER_FOLLOWED.end(), f.name) != NEVER_FOLLOWED.end()) continue;
      auto value = r.v.read_u64(current.object + f.offset);
      if (!value || *value == 0) continue;
      auto kind = short_object_class(r.v, *value);
      if (!kind) continue;
      std::string path = current.path.empty() ? f.name : current.path + "." + f.name;
      std::optional<Candidate> found;
      if (is_generic_list_name(*kind)) {
        auto head = read_list_head(r.v, *value, MAX_STEP_ITEMS);
        if (head && !head->items.empty()) {
          Json steps = Json::array();
          bool all = true;
          for (std::size_t i = 0; i < head->items.size() && all; ++i) {
            auto step = read_step_entry(r, static_cast<std::int64_t>(i), head->items[i]);
            if (step) {
              steps.push_back(std::move(*step));
            } else {
              all = false;
            }
          }
          const int priority = contains_any(f.name, COLLECTION_WORDS) ? 1 : 0;
          if (all) found = Candidate{{priority, steps.size()}, path, std::move(steps)};
        }
      } else if (is_dictionary_name(*kind)) {
        auto entries = r.v.read_dict_entries(*value, 8);
        std::vector<std::pair<std::int32_t, std::uint64_t>> kept;
        if (entries) {
          for (const DictEntry& e : *entries) {
            if (kept.size() >= MAX_STEP_ITEMS) break;
            if (e.value != 0 && r.v.object_class_name(e.value)) kept.emplace_back(e.key, e.value);
          }
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The View reads the same entries again from its pages: the total is the first read's.
        const std::size_t total = entries ? entries->size() : 0;
        if (!kept.empty() && std::min(total, MAX_STEP_ITEMS) == kept.size()) {
          Json steps = Json::array();
          bool all = true;
          for (const auto& [key, object] : kept) {
            auto step = read_keyed_step_entry(r, key, object);
            if (!step) {
              all = false;
              break;
            }
            steps.push_back(std::move(*step));
          }
          const int priority = contains_any(f.name, COLLECTION_WORDS) ? 2 : 1;
          if (all) found = Candidate{{priority, steps.size()}, path, std::move(steps)};
        }
      } else if (current.depth < MAX_STEP_SEARCH_DEPTH && !is_prize_like(r, *value) && *kind != "Resources" &&
                 *kind != "String") {
        stack.push_back({std::move(path), *value, current.depth + 1});
      }
      if (found && candidate_replaces(best ? std::optional(best->rank) : std::nullopt, found->rank)) {
        best = std::move(found);
      }
    }
    ++examined;
  }
  return best;
}

Json dump_dto_within(OfferReader& r, std::uint64_t object, int depth, std::size_t& budget) {
  ObjectBuilder result;
  auto name = short_object_class(r.v, object);
  result.set("_class", name ? Json(*name) : Json(nullptr));
  auto fields = list_object_fields(r, object);
  for (const ObjectField& f : fields ? *fields : std::vector<ObjectField>{}) {
    if (budget == 0) break;
    --budget;
    auto value = r.v.read_u64(object + f.offset);
    if (!value) continue;
    std::string d = describe_value(r, *value);
    result.set(f.name, d);
    if (depth <= 0 || *value == 0) continue;
    if (d.empty() || d.starts_with("=") || d == "String") continue;
    if (d.size() <= 4) {
      result.set(f.name + "{}", dump_dto_within(r, *value, depth - 1, budget));
    } else if (is_dictionary_name(d)) {
      auto entries = r.v.read_dict_entries(*value, 8);
      if (entries) {
        for (const DictEntry& e : *entries) {
          if (e.value != 0 && r.v.object_class_name(e.value)) {
            result.set(f.name + "{v}", dump_dto_within(r, e.value, depth - 1, budget));
            break;
          }
        }
      }
      result.set(f.name + "#", entries ? entries->size() : 0);
    } else if (d.starts_with("List<")) {
      auto head = read_list_head(r.v, *value, 1);
      if (head && !head->items.empty()) {
        result.set(f.name + "[0]", dump_dto_within(r, head->items[0], depth - 1, budget));
      }
    } else {
      result.set(f.name + "{}", dump_dto_within(r, *value, depth - 1, budget));
    }
  }
  return result.build();
}

}  // namespace

ReadResult<std::vector<ObjectField>> list_object_fields(OfferReader& r, std::uint64_t object) {
  QZ_TRY(table, class_field_table(r, object));
  std::vector<ObjectField> out;
  for (const auto& [name, offset] : *table) {
    if (offset < 0) continue;
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= MIN_FIELD_OFFSET && at <= MAX_FIELD_OFFSET) out.push_back({name, at});
  }
  std::sort(out.begin(), out.end(), [](const ObjectField& a, const ObjectField& b) {
    return std::tie(a.offset, a.name) < std::tie(b.offset, b.name);
  });
  return out;
}

bool prize_has_contents(const Json& prize) {
  if (!prize.is_object()) return false;
  const Json* primary = core::find_member(prize, "primary");
  const Json* secondary = core::find_member(prize, "secondary");
  if (primary != nullptr || secondary != nullptr) {
    return (primary != nullptr && prize_has_contents(*primary)) ||
           (secondary != nullptr && prize_has_contents(*secondary));
  }
  for (const auto& [key, value] : prize.items()) {
    if (value.is_object() && !value.empty()) return true;
    if (value.is_array() && !value.empty()) return true;
    if (value.is_number() && !(value.get<double>() == 0.0)) return true;  // NaN is not 0
  }
  return false;
}

bool candidate_replaces(const std::optional<StepCandidate>& best, const StepCandidate& candidate) {
  if (!best) return true;
  if (candidate.priority != best->priority) return candidate.priority > best->priority;
  return candidate.steps > best->steps;
}

bool is_prize_like(OfferReader& r, std::uint64_t object) {
  auto name = short_object_class(r.v, object);
  if (!name) return false;
  return name->find("Prize") != std::string::npos && !is_generic_list_name(*name) && !is_dictionary_name(*name);
}

std::optional<Json> read_step_entry(OfferReader& r, std::int64_t index, std::uint64_t step) {
  Json entry = Json::object();
  append_member(entry, "i", index);
  if (is_prize_like(r, step)) {
    auto prize = read_any_prize(r, step);
    if (!prize) return std::nullopt;
    append_member(entry, "prize", std::move(*prize));
    return entry;
  }
  auto fields = list_object_fields(r, step);
  if (!fields) return std::nullopt;
  const ObjectField* chosen = nullptr;
  std::uint64_t chosen_value = 0;
  for (const ObjectField& f : *fields) {
    if (chosen != nullptr && chosen->name == "Prize") break;
    if (chosen != nullptr && f.name != "Prize") continue;
    auto value = r.v.read_u64(step + f.offset);
    if (!value || !is_prize_like(r, *value)) continue;
    chosen = &f;
    chosen_value = *value;
  }
  if (chosen == nullptr) return std::nullopt;
  auto prize = read_any_prize(r, chosen_value);
  if (!prize) return std::nullopt;
  append_member(entry, "prize", std::move(*prize));

  if (auto at = read_field_by_name(r.tables, r.v, step, "PriceId")) {
    if (auto id = r.v.read_i32(*at); id && *id != 0) {
      if (*id != 1) {
        append_member(entry, "price_id", *id);
      } else if (auto next = r.v.read_i32(*at + 4); next && *next != 0) {
        append_member(entry, "price_id", *next);
      }
    }
  }
  if (auto price = read_object_field_by_name(r, step, "Price", {"Resources"}); price && *price != 0) {
    if (auto cost = read_resources(r, *price); cost && !cost->empty()) append_member(entry, "cost", std::move(*cost));
  }
  ObjectBuilder meta;
  for (const ObjectField& f : *fields) {
    if (!contains_any(ascii_lower(f.name), META_WORDS) || f.name.starts_with("<")) continue;
    auto value = r.v.read_u64(step + f.offset);
    if (!value || r.v.object_class_name(*value)) continue;
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
    if (n >= -1 && n <= 99'999) meta.set(f.name, n);
  }
  if (meta.size() != 0) append_member(entry, "meta", meta.build());
  return entry;
}

std::optional<Json> read_keyed_step_entry(OfferReader& r, std::int32_t key, std::uint64_t step) {
  auto entry = read_step_entry(r, key, step);
  if (!entry) return std::nullopt;
  append_member(*entry, "n", key);
  return entry;
}

std::string describe_value(OfferReader& r, std::uint64_t value) {
  if (value == 0) return "null";
  auto full = r.v.object_class_name(value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  if (!full) return "=" + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
#pragma GCC diagnostic pop
  const std::string_view name = short_class_name(*full);
  if (!is_generic_list_name(name)) return std::string(name);
  auto head = read_list_head(r.v, value, 1);
  std::string kind = "?";
  std::uint64_t count = 0;
  if (head) {
    count = head->count;
    if (!head->items.empty()) {
      if (auto item = short_object_class(r.v, head->items[0])) kind = *item;
    }
  }
  return "List<" + kind + ">[" + std::to_string(count) + "]";
}

Json dump_dto(OfferReader& r, std::uint64_t object, int depth) {
  std::size_t budget = DTO_FIELD_BUDGET;
  return dump_dto_within(r, object, depth, budget);
}

Json find_offer_steps(OfferReader& r, std::uint64_t offer, Json element) {
  const Json* prize = core::find_member(element, "prize");
  if (prize != nullptr && prize_has_contents(*prize)) return element;
  if (auto best = search_steps(r, offer)) {
    append_member(element, "steps_from", std::move(best->path));
    append_member(element, "steps", std::move(best->steps));
  }
  auto fields = list_object_fields(r, offer);
  const std::vector<ObjectField> none;
  const std::vector<ObjectField>& list = fields ? *fields : none;
  ObjectBuilder shape;
  for (const ObjectField& f : list) {
    auto value = r.v.read_u64(offer + f.offset);
    if (value) shape.set(f.name, describe_value(r, *value));
  }
  append_member(element, "shape", shape.build());
  ObjectBuilder dto;
  std::size_t budget = DTO_FIELD_BUDGET;
  for (const ObjectField& f : list) {
    auto value = r.v.read_u64(offer + f.offset);
    if (!value || *value == 0) continue;
    auto name = short_object_class(r.v, *value);
    if (!name || !name->ends_with("Dto") || *name == "InterfaceSettingsDto") continue;
    dto.set(f.name, dump_dto_within(r, *value, DTO_DEPTH, budget));
  }
  if (dto.size() != 0) append_member(element, "dto", dto.build());
  return element;
}

}  // namespace qz::reader
