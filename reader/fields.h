#pragma once
// Field resolution: layout type and field names to addresses and typed
// values, class checks against the section's classes, the client's own field
// tables read by name, and calibration of the layout against those tables.
// Also the object tests that discovery uses to pick the right objects.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/layout.h"
#include "reader/section.h"
#include "reader/view.h"

namespace qz::reader {

// The session's layout as the field readers see and correct it.
struct SessionLayout {
  TypeOffsets types;                        // pack types with the section's laid over; calibration corrects them
  TextMap<std::string> field_names;         // "Type.Field" -> the client's name of the field
  TextMap<std::string> class_of;            // type -> full class name
  SectionRuntime runtime;                   //
  TextMap<std::uint64_t> accepted_classes;  // type -> first class structure that passed its check
  std::set<std::string, std::less<>> calibrated;
  std::set<std::string, std::less<>> missing_fields;  // "Type.Field"
  std::vector<std::string> layout_drift;              // calibration notes, in order
};

// A client field table: field name -> signed offset, the class's own fields
// hiding the same names of its parents.
using FieldTable = TextMap<std::int32_t>;

inline constexpr int MAX_CLASS_CHAIN = 12;
inline constexpr std::uint32_t MAX_FIELD_INFO_COUNT = 1999;

struct FieldTableCache {
  SectionRuntime runtime;
  std::unordered_map<std::uint64_t, FieldTable> tables;  // class structure -> its table
};

// The pack's own offset of Type.Field, before any session exists.
std::optional<std::uint64_t> layout_field_offset(const Layout& pack, std::string_view type, std::string_view field);

ReadResult<std::uint64_t> field_offset(const SessionLayout& s, std::string_view type, std::string_view field);
ReadResult<std::uint64_t> read_field_u64(const SessionLayout& s, const View& v, std::uint64_t object,
                                         std::string_view type, std::string_view field);
ReadResult<std::uint64_t> read_field_object(const SessionLayout& s, const View& v, std::uint64_t object,
                                            std::string_view type, std::string_view field);
ReadResult<std::int32_t> read_field_i32(const SessionLayout& s, const View& v, std::uint64_t object,
                                        std::string_view type, std::string_view field);
ReadResult<bool> read_field_bool(const SessionLayout& s, const View& v, std::uint64_t object, std::string_view type,
                                 std::string_view field);
ReadResult<double> read_field_fixed(const SessionLayout& s, const View& v, std::uint64_t object, std::string_view type,
                                    std::string_view field);

// The reference held by Type.Field of `object` (0 for a null object or a
// null reference), checked against `expected_type`'s class when given.
ReadResult<std::uint64_t> read_object_field_checked(SessionLayout& s, const View& v, std::uint64_t object,
                                                    std::string_view type, std::string_view field,
                                                    std::optional<std::string_view> expected_type);
// The object's class must be the section's class of `type`; the first object
// of each type that passes calibrates the type.
ReadResult<void> check_object_class(SessionLayout& s, const View& v, std::uint64_t object, std::string_view type);
// A LongFixed object's value: its integer part plus its optional buffer.
ReadResult<double> read_long_fixed(SessionLayout& s, const View& v, std::uint64_t object);

// Compares the type's offsets with the client's field table of the class,
// once per session; never fails (an unreadable table is tried again later).
void calibrate(SessionLayout& s, const View& v, std::string_view type, std::uint64_t class_address);
bool field_confirmed(const SessionLayout& s, std::string_view type, std::string_view field);

// None when the class's table is not set up yet.
ReadResult<std::optional<FieldTable>> build_field_table(const View& v, const SectionRuntime& runtime,
                                                        std::uint64_t class_address);
// The address of the field named as the client spells it.
ReadResult<std::uint64_t> read_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name);
ReadResult<std::int32_t> read_i32_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                                std::string_view name);
ReadResult<ItemSpan> read_list_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name);

// The account root test: the candidate's class is the root class and its
// root.check.field refers to an object of root.check.class. Answers that
// User reference when accepted.
std::optional<std::uint64_t> user_wrapper_user(std::uint64_t root_class, const View& v, const Layout& pack,
                                               std::uint64_t candidate);
bool is_user_wrapper(std::uint64_t root_class, const View& v, const Layout& pack, std::uint64_t candidate);

// Iterator steps over a candidate list: each consumes the candidates up to
// and including the one it answers, so repeated calls collect all matches.
struct UserWrapperMatch {
  std::uint64_t wrapper = 0;
  std::uint64_t user = 0;
};
class CandidateCursor {
 public:
  explicit CandidateCursor(std::span<const std::uint64_t> candidates) : rest_(candidates) {}
  bool done() const { return rest_.empty(); }
  std::uint64_t take() {
    std::uint64_t v = rest_.front();
    rest_ = rest_.subspan(1);
    return v;
  }

 private:
  std::span<const std::uint64_t> rest_;
};
std::optional<UserWrapperMatch> next_user_wrapper(CandidateCursor& it, std::uint64_t root_class, const View& v,
                                                  const Layout& pack);
std::optional<std::uint64_t> next_instance_with_field_class(CandidateCursor& it, const View& v,
                                                            std::uint64_t field_offset, std::string_view class_name);
std::optional<std::uint64_t> next_instance_with_field_value(CandidateCursor& it, const View& v,
                                                            std::uint64_t field_offset, std::uint64_t value);
std::optional<std::uint64_t> next_candidate_in_set(CandidateCursor& it,
                                                   const std::unordered_map<std::uint64_t, std::uint64_t>& mapped,
                                                   std::span<const std::uint64_t> wanted);

}  // namespace qz::reader
