#pragma once
// One way to read a game field. A reader names what it reads by layout type
// and field name ("Hero"."Level"); `GameFields` turns those names into
// handles once and keeps them, so a read of thousands of objects looks each
// offset up once, not once per object.
//
// Where the offsets and class checks come from is chosen when the
// `GameFields` is made, and its rules follow that source:
//
//   - the pack alone (the account read, a fresh `GameFields` per read):
//     offsets from the pack's "types"; a missing pair is "layout pack has no
//     T.F"; a reference field listed in "expect_class" as "T.F" is checked by
//     class name; an object of type T is checked only when "expect_class"
//     lists the bare T, failing with "T: expected C, got A";
//   - the reader session (counters, battle, offers; one `GameFields` for the
//     session's life): the pack's and the section's "types" merged; a missing
//     pair is "layout section has no T.F"; every type checked needs a
//     "class_of" entry; the first object of each type that passes calibrates
//     the type against the client's own field table, correcting the offsets
//     in place (handles see the corrected offset) and noting the drift.
//
// The client's own field tables are also read by name (`read_field_by_name`),
// for the readers that find a field by the name the game gives it.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/view.h"

namespace qz::reader {

// The session's layout as field resolution sees it and calibration corrects it.
struct SessionLayout {
  TypeOffsets types;                        // pack types with the section's laid over
  TextMap<std::string> field_names;         // "Type.Field" -> the client's name of the field
  TextMap<std::string> class_of;            // type -> full class name
  SectionRuntime runtime;                   //
  TextMap<std::uint64_t> accepted_classes;  // type -> first class structure that passed its check
  std::set<std::string, std::less<>> calibrated;
  std::set<std::string, std::less<>> missing_fields;  // "Type.Field"
  std::vector<std::string> layout_drift;              // calibration notes, in order
};

// The session's layout built from a pack and a section.
SessionLayout make_session_layout(const Layout& pack, const Section& section);

class GameFields;
class GameClass;

// A handle on one field of one layout type: its offset (corrected in place
// by calibration), or why the layout lacks it; the failure shows only when
// the field is read, so a layout without a field fails only the reads that
// need it.
class Field {
 public:
  std::string_view type() const { return type_; }
  std::string_view name() const { return name_; }
  bool known() const { return offset_ != nullptr; }

  // The field's address in `object` (no null test: a null object reads at a
  // small address and fails there, naming it).
  ReadResult<std::uint64_t> at(std::uint64_t object) const;

  ReadResult<std::uint8_t> u8(const View& v, std::uint64_t object) const;
  ReadResult<bool> boolean(const View& v, std::uint64_t object) const;  // not 0 is true
  ReadResult<std::int32_t> i32(const View& v, std::uint64_t object) const;
  ReadResult<std::int64_t> i64(const View& v, std::uint64_t object) const;
  ReadResult<std::uint64_t> u64(const View& v, std::uint64_t object) const;
  ReadResult<double> f64(const View& v, std::uint64_t object) const;
  ReadResult<double> fixed(const View& v, std::uint64_t object) const;
  // Nullable values: a has-value byte, then the value at +4 (i32) or +8.
  ReadResult<std::optional<std::int32_t>> nullable_i32(const View& v, std::uint64_t object) const;
  ReadResult<std::optional<double>> nullable_fixed(const View& v, std::uint64_t object) const;
  ReadResult<std::optional<double>> nullable_f64(const View& v, std::uint64_t object) const;

  // The reference the field holds, 0 for a null reference. A null `object`
  // gives 0 without any read or layout lookup. A non-null reference is
  // checked by the pack's "T.F" entry (pack source), and by `check_as` when
  // given (either source).
  ReadResult<std::uint64_t> object(const View& v, std::uint64_t object, GameClass* check_as = nullptr) const;

  Field(std::string type, std::string name) : type_(std::move(type)), name_(std::move(name)) {}
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

 private:
  friend class GameClass;
  std::string type_, name_;
  const std::uint64_t* offset_ = nullptr;    // into the layout's types map
  std::string missing_;                      // the failure text when the layout lacks the field
  const std::string* expect_ref_ = nullptr;  // pack source: the class a reference must have
};

// A typed view of one layout type: its fields and its class check.
class GameClass {
 public:
  std::string_view name() const { return name_; }
  // The handle of a field of this type, made on first use and kept.
  const Field& field(std::string_view name);
  // The object is of the class the layout expects for this type, by the
  // rules of the source (see the top of this file).
  ReadResult<void> check(const View& v, std::uint64_t object);

  GameClass(GameFields& owner, std::string name);
  GameClass(const GameClass&) = delete;
  GameClass& operator=(const GameClass&) = delete;

 private:
  GameFields* owner_;
  std::string name_;
  const std::string* expected_ = nullptr;  // pack: bare "expect_class" entry; session: "class_of"
  // Session: the session's accepted class structure for this type, once
  // there is one (entries of the session's map stay put and never change).
  const std::uint64_t* accepted_ = nullptr;
  TextMap<Field> fields_;
};

class GameFields {
 public:
  // The pack's offsets and class expectations (the account read).
  explicit GameFields(const Layout& pack);
  // The session's merged, calibrated offsets and the section's classes.
  GameFields(const Layout& pack, const Section& section);
  GameFields(const GameFields&) = delete;
  GameFields& operator=(const GameFields&) = delete;

  // The typed view of a layout type, made on first use and kept.
  GameClass& type(std::string_view name);
  const Field& field(std::string_view type, std::string_view name) { return this->type(type).field(name); }
  ReadResult<void> check_object_class(const View& v, std::uint64_t object, std::string_view type) {
    return this->type(type).check(v, object);
  }

  const Layout& pack() const { return *pack_; }
  bool from_session() const { return session_.has_value(); }

  // Session source only (a pack source has no calibration: false, empty).
  bool field_confirmed(std::string_view type, std::string_view field) const;
  const std::vector<std::string>& layout_drift() const;
  // Compares the type's offsets with the client's field table of the class,
  // once per session; never fails (an unreadable table is tried again).
  void calibrate(const View& v, std::string_view type, std::uint64_t class_address);
  const SessionLayout* session() const { return session_ ? &*session_ : nullptr; }

 private:
  friend class GameClass;
  const Layout* pack_;
  std::optional<SessionLayout> session_;
  TextMap<GameClass> types_;
};

// A LongFixed object's value: its integer part plus its optional buffer
// (session source); 0.0 for a null reference.
ReadResult<double> read_long_fixed(GameFields& fields, const View& v, std::uint64_t object);

// ---- Values of the game's shapes at a known address ----

ReadResult<std::optional<std::int32_t>> read_nullable_i32(const View& v, std::uint64_t address);
ReadResult<std::optional<double>> read_nullable_fixed(const View& v, std::uint64_t address);
ReadResult<std::optional<double>> read_nullable_f64(const View& v, std::uint64_t address);
// A List<int>'s items in order; none for a null list.
ReadResult<std::optional<std::vector<std::int32_t>>> read_int_list(const View& v, std::uint64_t list_object);
// An int[]'s items in order; a null array is empty.
ReadResult<std::vector<std::int32_t>> read_int_array(const View& v, std::uint64_t array_object);
// A Dictionary<int, object>'s live entries (key, reference) in entry order;
// a null dictionary has none.
inline ReadResult<std::vector<std::pair<std::int32_t, std::uint64_t>>> read_dict_i32_ref(const View& v,
                                                                                         std::uint64_t dict) {
  return v.read_dict_i32_u64(dict);
}

// ---- Offsets before any reader: the pack's own table ----

std::optional<std::uint64_t> layout_field_offset(const Layout& pack, std::string_view type, std::string_view field);

// ---- The client's own field tables, by the names the game gives fields ----

// Field name -> signed offset, the class's own fields hiding the same names
// of its parents.
using FieldTable = TextMap<std::int32_t>;

inline constexpr int MAX_CLASS_CHAIN = 12;
inline constexpr std::uint32_t MAX_FIELD_INFO_COUNT = 1999;

struct FieldTableCache {
  SectionRuntime runtime;
  std::unordered_map<std::uint64_t, FieldTable> tables;  // class structure -> its table
};

// None when the class's table is not set up yet.
ReadResult<std::optional<FieldTable>> build_field_table(const View& v, const SectionRuntime& runtime,
                                                        std::uint64_t class_address);
// The cached field table of a class structure, built on first use; null
// while the client has not set the class up yet (tried again next time).
ReadResult<const FieldTable*> class_field_table(FieldTableCache& cache, const View& v, std::uint64_t class_address);
// The address of the field named as the client spells it.
ReadResult<std::uint64_t> read_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name);
ReadResult<std::int32_t> read_i32_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                                std::string_view name);
ReadResult<ItemSpan> read_list_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name);

// ---- Object tests of discovery ----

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
// The candidates whose 8-byte field at `field_offset` holds `wanted`, in order.
std::vector<std::uint64_t> collect_instances(std::span<const std::uint64_t> candidates, const View& v,
                                             std::uint64_t field_offset, std::uint64_t wanted);

}  // namespace qz::reader
