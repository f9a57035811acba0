#pragma once
// The reader's accessor for the game's memory during one read operation:
// typed values, C strings, class names, managed strings, arrays, lists and
// integer-keyed dictionaries, with a cache of 4 KiB pages and of class names.
//
// A View belongs to the one thread that performs the read and is dropped at
// its end; nothing of the game's memory outlives it. Every count read from
// the game is checked against a limit before anything is allocated for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_builder.h"
#include "reader/layout/layout.h"
#include "reader/memory/memory_source.h"

namespace qz::reader {

template <typename T>
using ReadResult = std::expected<T, std::string>;

inline constexpr std::uint64_t VIEW_PAGE_SIZE = 4096;
// Requests above this go to the source directly and leave no pages behind.
inline constexpr std::uint64_t VIEW_CACHED_READ_MAX = 65536;
// Large item tables are fetched in pieces of at most this, so that garbage
// counts fail on the first unreadable piece instead of a huge allocation.
inline constexpr std::uint64_t VIEW_READ_PIECE = 16 * 1024 * 1024;
// Pages fetched ahead by one prefetch call at most (addresses read from the
// game may be garbage).
inline constexpr std::size_t VIEW_PREFETCH_MAX_PAGES = 4096;
// Pages read in one batch when a walk moves forward onto a page not yet held.
inline constexpr std::size_t VIEW_READ_AHEAD_PAGES = 16;
inline constexpr std::uint32_t MAX_STRING_LENGTH = 4096;
inline constexpr std::uint64_t MAX_ARRAY_LENGTH = 10'000'000;
// The bound of a view whose read names no budget of its own (the live reads:
// counters, battle, offers): far above what they hold, far below the
// machine's memory.
inline constexpr std::uint64_t VIEW_DEFAULT_MEMORY_BYTES = 256ull * 1024 * 1024;
inline constexpr std::size_t CSTRING_WINDOW = 128;

// "0x" and lowercase hexadecimal without leading zeros.
std::string hex_address(std::uint64_t address);

struct ItemSpan {
  std::uint64_t data = 0;   // address of the first element
  std::uint64_t count = 0;  // element count (a list's size)
  friend bool operator==(const ItemSpan&, const ItemSpan&) = default;
};

struct DictEntry {
  std::int32_t key = 0;
  std::uint64_t value = 0;  // the value's bytes zero-extended
  friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

class View {
 public:
  View(const MemorySource& source, const RuntimeLayout& layout) : source_(&source), layout_(&layout) {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View();

  // The read's memory budget: the page cache and the lists read take from it
  // before they grow, and the view gives back its pages when dropped. A
  // refused page reads as unreadable (the budget then tells why the read
  // failed); a refused list fails with the budget's text. A view given none
  // keeps a bound of its own (VIEW_DEFAULT_MEMORY_BYTES), so that no read of
  // the game's memory is unbounded. Set before the first read.
  void set_memory(core::MemoryBudget* memory) {
    memory_->give_back(charged_);
    memory_ = memory != nullptr ? memory : &own_memory_;
    if (charged_ != 0 && !memory_->take(charged_)) charged_ = 0;
  }
  core::MemoryBudget* memory() const { return memory_; }

  const MemorySource& source() const { return *source_; }
  const RuntimeLayout& layout() const { return *layout_; }

  bool read_cached(std::uint64_t address, std::span<std::byte> out) const;
  // Brings the pages of [a, a + length) of every non-null address into the
  // page cache, all in one batch of reads, so that a walk over many objects
  // reads them without a system call each. What can't be read is remembered
  // as unreadable, as a read would; ranges above VIEW_CACHED_READ_MAX are
  // skipped (such reads bypass the cache).
  void prefetch(std::span<const std::uint64_t> addresses, std::uint64_t length) const;
  struct ByteRange {
    std::uint64_t address = 0;
    std::uint64_t length = 0;
  };
  void prefetch_ranges(std::span<const ByteRange> ranges) const;
  // Prefetches what read_dict_entries reads of every dictionary object (its
  // fields, its entry array's header and entries), in three batches.
  void prefetch_dicts(std::span<const std::uint64_t> dict_objects, unsigned value_width) const;
  // While a log is set, the base of every page a read or a prefetch asks
  // for is appended to it (repeats included), whether cached or not.
  void log_pages(std::vector<std::uint64_t>* log) const { page_log_ = log; }
  std::vector<std::uint64_t>* page_log() const { return page_log_; }
  ReadResult<std::vector<std::byte>> read_bytes(std::uint64_t address, std::uint64_t length) const;
  ReadResult<std::uint8_t> read_u8(std::uint64_t address) const;
  ReadResult<std::int32_t> read_i32(std::uint64_t address) const;
  ReadResult<std::uint64_t> read_u64(std::uint64_t address) const;
  ReadResult<double> read_fixed(std::uint64_t address) const;

  std::optional<std::string> read_cstring(std::uint64_t address) const;
  std::optional<std::string> class_name(std::uint64_t class_address) const;
  // The same answer held by the view's cache, without a copy; valid while the view lives.
  const std::optional<std::string>& cached_class_name(std::uint64_t class_address) const;
  std::optional<std::string> object_class_name(std::uint64_t object) const;

  // None for a null reference.
  ReadResult<std::optional<std::string>> read_string(std::uint64_t string_object) const;
  ReadResult<ItemSpan> read_array_header(std::uint64_t array_object) const;
  ReadResult<ItemSpan> read_list_header(std::uint64_t list_object) const;
  ReadResult<std::vector<std::uint64_t>> read_object_list(std::uint64_t list_object) const;
  ReadResult<std::vector<DictEntry>> read_dict_entries(std::uint64_t dict_object, unsigned value_width) const;
  ReadResult<std::vector<std::pair<std::int32_t, std::uint64_t>>> read_dict_i32_u64(std::uint64_t dict_object) const;
  ReadResult<std::vector<std::pair<std::int32_t, std::int32_t>>> read_dict_i32_i32(std::uint64_t dict_object) const;

 private:
  using Page = std::array<std::byte, VIEW_PAGE_SIZE>;
  // Page base -> its bytes (in one of the view's blocks), or null when the
  // source could not read it.
  using PageMap = std::unordered_map<std::uint64_t, const Page*>;
  // Reads the page at `base` into the cache (with the pages after it on a
  // forward walk) and returns its entry.
  PageMap::iterator fetch_pages(std::uint64_t base) const;
  // Reads the pages at `bases` (none of them cached yet) in one batch into
  // the cache; false when the memory budget refused them (none read).
  bool read_pages(std::span<const std::uint64_t> bases) const;
  // Takes `bytes` from the memory budget for as long as the view lives.
  bool charge(std::uint64_t bytes) const;
  // Takes `bytes` from the budget for a moment, or gives back what was taken.
  bool take_for_now(std::uint64_t bytes) const;
  void give_back(std::uint64_t bytes) const;

  const MemorySource* source_;
  const RuntimeLayout* layout_;
  mutable PageMap pages_;
  // The pages' bytes: one block for each batch of pages read together.
  mutable std::vector<std::unique_ptr<Page[]>> blocks_;
  mutable std::unordered_map<std::uint64_t, std::optional<std::string>> class_names_;
  // The page the last cached read ended on (pages never leave the cache).
  mutable std::uint64_t last_base_ = 0;
  mutable const Page* last_page_ = nullptr;
  mutable std::vector<std::uint64_t>* page_log_ = nullptr;
  core::MemoryBudget own_memory_{VIEW_DEFAULT_MEMORY_BYTES};
  core::MemoryBudget* memory_ = &own_memory_;
  mutable std::uint64_t charged_ = 0;  // taken from memory_ for the view's life
};

// What one cached page is taken to hold: its bytes and its entry in the cache.
inline constexpr std::uint64_t VIEW_PAGE_COST = VIEW_PAGE_SIZE + 64;

}  // namespace qz::reader
