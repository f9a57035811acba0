#pragma once
// Building JSON objects in time linear in their members.
//
// An ordered object's own insert (Json::operator[], emplace) searches every
// key it already holds, so an object of n members built that way costs about
// n*n/2 key compares: seconds for the tens of thousands of ids a game
// container can hold. Objects built from outside data go through
// `ObjectBuilder`; records with a fixed list of distinct keys may append
// their members with `append_member`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qz::core {

// Appends a member without looking for the key: the caller knows that the
// object does not hold it yet (a record's fixed member list).
void append_member(Json& object, std::string key, Json value);

// An empty object with room for `members` members, so that appending them
// allocates once.
Json object_with_room(std::size_t members);

// Collects members with an index by key, then makes the object in one step.
// A repeated key keeps the place of its first appearance and takes the later
// value, as an ordered object's own insert does. The index is an open
// addressing table in one array, so adding a member allocates nothing once
// the builder has grown; a builder may be reused after `build`.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::size_t expected_members = 0);
  ObjectBuilder(const ObjectBuilder&) = delete;
  ObjectBuilder& operator=(const ObjectBuilder&) = delete;

  void set(std::string key, Json value);
  std::size_t size() const { return members_.size(); }
  // The object, members in order; the builder is empty afterwards.
  Json build();

 private:
  using Member = std::pair<std::string, Json>;
  void grow(std::size_t slots);

  std::vector<Member> members_;
  std::vector<std::size_t> hashes_;  // of members_' keys
  std::vector<std::size_t> slots_;   // 0 for free, else a position in members_ plus 1; a power of two long
};

// A bound in bytes on the memory one read from outside data may hold: its
// document and its work (pages of the game's memory held for the read, lists
// of references read from it). Every growth is taken from it before it
// happens; a take that would pass the bound is refused (nothing taken) and
// the budget remembers that it was. Safe to share between threads.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  bool take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes);
  std::uint64_t held() const { return held_.load(std::memory_order_relaxed); }
  std::uint64_t max_bytes() const { return max_bytes_; }
  // A take was refused: whatever failed after it, the budget is the reason.
  bool refused() const { return refused_.load(std::memory_order_relaxed); }
  // "read too large: it needs more than {N} MiB of memory (document and work)"
  std::string exceeded_text() const;

 private:
  const std::uint64_t max_bytes_;
  std::atomic<std::uint64_t> held_{0};
  std::atomic<bool> refused_{false};
};

// What one value of a document is taken to hold in memory beyond its text:
// its node, its slot in the container that holds it, the allocator's share
// and what a reader keeps beside it (an item's canonical text, its place in
// a list sorted later). Measured at some 90 to 120 bytes a value.
inline constexpr std::uint64_t DOCUMENT_VALUE_BYTES = 128;

// A bound on the size of one document built from outside data, so that
// garbage (say a list of a million references to one large object) fails
// with a clear text instead of taking the machine's memory. Values are the
// members and items of the document's containers as they are added; bytes
// are the texts of their keys and strings.
class DocumentBudget {
 public:
  // With `memory`, every value and text byte taken is also taken from it
  // (DOCUMENT_VALUE_BYTES a value), and a refusal there fails the take.
  DocumentBudget(std::uint64_t max_values, std::uint64_t max_bytes, MemoryBudget* memory = nullptr)
      : max_values_(max_values), max_bytes_(max_bytes), memory_(memory) {}

  // Counts `values` more values and `bytes` more bytes; false once either
  // total passes its limit (and from then on).
  bool take(std::uint64_t values, std::uint64_t bytes = 0);
  // Counts every value of `v` (containers, their members and items) and the
  // bytes of its keys and strings.
  bool take_tree(const Json& v);

  std::uint64_t values() const { return values_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t max_values() const { return max_values_; }
  std::uint64_t max_bytes() const { return max_bytes_; }
  // "document too large: more than {values} values or {bytes} bytes", or
  // the memory budget's text when that refused.
  std::string exceeded_text() const;

 private:
  std::uint64_t max_values_, max_bytes_;
  MemoryBudget* memory_ = nullptr;
  std::uint64_t values_ = 0, bytes_ = 0;
};

}  // namespace qz::core
