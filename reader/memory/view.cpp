#include "reader/memory/view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/saturate.h"
#include "core/text.h"
#include "core/try.h"

namespace qz::reader {

std::string hex_address(std::uint64_t address) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, address, 16);
  (void)ec;  // 16 hexadecimal digits always fit
  return "0x" + std::string(buf, end);
}

namespace {

std::string type_error(const char* type, std::uint64_t address) {
  return std::string(type) + " @ " + hex_address(address);
}

template <typename T>
T load_le(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the game and this program are both little-endian x86-64
  return v;
}

// A value that lies whole on the cached page at `base` (null: none), loaded
// from it directly; none when it lies elsewhere.
template <typename T>
std::optional<T> load_on_page(const std::byte* page, std::uint64_t base, std::uint64_t address) {
  if (page == nullptr || (address & ~(VIEW_PAGE_SIZE - 1)) != base ||
      (address & (VIEW_PAGE_SIZE - 1)) + sizeof(T) > VIEW_PAGE_SIZE) {
    return std::nullopt;
  }
  return load_le<T>(page + (address - base));
}

// Where a dictionary's entry table starts and how many of its slots are in
// use, checked against the table's own length.
ReadResult<ItemSpan> dict_table(const View& view, std::uint64_t d) {
  const RuntimeLayout& layout = view.layout();
  QZ_TRY(entries, view.read_u64(core::checked_add(d, layout.dict.entries).value_or(~0ull)));
  QZ_TRY(count, view.read_i32(core::checked_add(d, layout.dict.count).value_or(~0ull)));
  QZ_TRY(array, view.read_array_header(entries));
  if (count < 0 || static_cast<std::uint64_t>(count) > array.count) {
    return std::unexpected("dict count " + std::to_string(count) + " > " + std::to_string(array.count));
  }
  return ItemSpan{array.data, static_cast<std::uint64_t>(count)};
}

}  // namespace

View::~View() { memory_->give_back(charged_); }

bool View::charge(std::uint64_t bytes) const {
  if (!memory_->take(bytes)) return false;
  charged_ += bytes;
  return true;
}

bool View::take_for_now(std::uint64_t bytes) const { return memory_->take(bytes); }

void View::give_back(std::uint64_t bytes) const { memory_->give_back(bytes); }

bool View::read_cached(std::uint64_t address, std::span<std::byte> out) const {
  const std::uint64_t n = out.size();
  if (n == 0) return true;
  if (n > VIEW_CACHED_READ_MAX) {
    if (!core::checked_add(address, n - 1)) return false;
    return source_->read_memory(address, out);
  }
  // Most reads fall on the page the last one used.
  if (last_page_ != nullptr && (address & ~(VIEW_PAGE_SIZE - 1)) == last_base_ &&
      (address & (VIEW_PAGE_SIZE - 1)) + n <= VIEW_PAGE_SIZE) {
    std::memcpy(out.data(), last_page_->data() + (address - last_base_), n);
    return true;
  }
  std::uint64_t pos = 0;
  while (pos < n) {
    auto at = core::checked_add(address, pos);
    if (!at) return false;  // past the top of the address space
    const std::uint64_t base = *at & ~(VIEW_PAGE_SIZE - 1);
    if (page_log_) page_log_->push_back(base);
    auto it = pages_.find(base);
    if (it == pages_.end()) it = fetch_pages(base);
    if (it == pages_.end() || !it->second) return false;
    last_base_ = base;
    last_page_ = it->second;
    const std::uint64_t in_page = *at - base;
    const std::uint64_t take = std::min(VIEW_PAGE_SIZE - in_page, n - pos);
    std::memcpy(out.data() + pos, it->second->data() + in_page, take);
    pos += take;
  }
  return true;
}

View::PageMap::iterator View::fetch_pages(std::uint64_t base) const {
  // A walk that runs off the end of a cached page into the next usually goes
  // on forward (objects laid out one after another): the pages after it come
  // in the same batch, up to the next page already held.
  std::size_t run = 1;
  if (base >= VIEW_PAGE_SIZE && pages_.contains(base - VIEW_PAGE_SIZE)) {
    while (run < VIEW_READ_AHEAD_PAGES) {
      auto next = core::checked_add(base, run * VIEW_PAGE_SIZE);
      if (!next || pages_.contains(*next)) break;
      ++run;
    }
  }
  if (run == 1) {
    if (!charge(VIEW_PAGE_COST)) return pages_.end();
    // Every byte is written by a read that succeeds; a failed page is dropped.
    auto page = std::make_unique_for_overwrite<Page[]>(1);
    if (!source_->read_memory(base, page[0])) return pages_.emplace(base, nullptr).first;
    const Page* held = page.get();
    blocks_.push_back(std::move(page));
    return pages_.emplace(base, held).first;
  }
  std::array<std::uint64_t, VIEW_READ_AHEAD_PAGES> bases;
  for (std::size_t i = 0; i < run; ++i) bases[i] = base + i * VIEW_PAGE_SIZE;
  if (!read_pages(std::span(bases).first(run))) return pages_.end();
  return pages_.find(base);
}

bool View::read_pages(std::span<const std::uint64_t> bases) const {
  if (!charge(bases.size() * VIEW_PAGE_COST)) return false;
  // One block for the batch: every byte of a page is written by a read that
  // succeeds; a failed page stays unused.
  auto block = std::make_unique_for_overwrite<Page[]>(bases.size());
  std::vector<platform::ReadRequest> requests(bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i) {
    requests[i].address = bases[i];
    requests[i].out = std::span(block[i]);
  }
  source_->read_many(requests);
  pages_.reserve(pages_.size() + bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i) pages_.emplace(bases[i], requests[i].ok ? &block[i] : nullptr);
  blocks_.push_back(std::move(block));
  return true;
}

void View::prefetch(std::span<const std::uint64_t> addresses, std::uint64_t length) const {
  std::vector<ByteRange> ranges;
  ranges.reserve(addresses.size());
  for (std::uint64_t a : addresses) ranges.push_back({a, length});
  prefetch_ranges(ranges);
}

void View::prefetch_ranges(std::span<const ByteRange> ranges) const {
  std::vector<std::uint64_t> bases;
  for (const ByteRange& r : ranges) {
    if (bases.size() >= 4 * VIEW_PREFETCH_MAX_PAGES) break;  // before repeats are taken out
    if (r.address == 0 || r.length == 0 || r.length > VIEW_CACHED_READ_MAX) continue;
    auto last = core::checked_add(r.address, r.length - 1);
    if (!last) continue;
    const std::uint64_t end = *last & ~(VIEW_PAGE_SIZE - 1);
    for (std::uint64_t base = r.address & ~(VIEW_PAGE_SIZE - 1);; base += VIEW_PAGE_SIZE) {
      if (page_log_) page_log_->push_back(base);
      if (!pages_.contains(base)) bases.push_back(base);
      if (base == end) break;
    }
  }
  if (bases.empty()) return;
  std::sort(bases.begin(), bases.end());
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  if (bases.size() > VIEW_PREFETCH_MAX_PAGES) bases.resize(VIEW_PREFETCH_MAX_PAGES);
  read_pages(bases);
}

void View::prefetch_dicts(std::span<const std::uint64_t> dicts, unsigned width) const {
  const std::uint64_t fields_end = std::max(layout_->dict.entries + 8, layout_->dict.count + 4);
  prefetch(dicts, fields_end);
  std::vector<std::uint64_t> arrays;
  std::vector<std::uint64_t> counts;
  arrays.reserve(dicts.size());
  counts.reserve(dicts.size());
  for (std::uint64_t d : dicts) {
    if (d == 0) continue;
    auto entries = read_u64(core::checked_add(d, layout_->dict.entries).value_or(~0ull));
    auto count = read_i32(core::checked_add(d, layout_->dict.count).value_or(~0ull));
    if (!entries || !count || *entries == 0 || *count <= 0) continue;
    arrays.push_back(*entries);
    counts.push_back(static_cast<std::uint64_t>(*count));
  }
  prefetch(arrays, std::max(layout_->array.length + 8, layout_->array.data));
  const std::uint64_t stride = width == 8 ? 24 : 16;
  std::vector<ByteRange> tables;
  tables.reserve(arrays.size());
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    auto header = read_array_header(arrays[i]);
    if (!header || counts[i] > header->count) continue;
    tables.push_back({header->data, counts[i] * stride});
  }
  prefetch_ranges(tables);
}

ReadResult<std::vector<std::byte>> View::read_bytes(std::uint64_t address, std::uint64_t length) const {
  auto fail = [&] { return std::unexpected("read failed at " + hex_address(address) + "+" + std::to_string(length)); };
  std::vector<std::byte> out;
  // Grown piece by piece: a garbage length meets unreadable memory before the
  // whole buffer exists.
  std::uint64_t pos = 0;
  while (pos < length) {
    const std::uint64_t take = std::min(VIEW_READ_PIECE, length - pos);
    auto at = core::checked_add(address, pos);
    if (!at) return fail();
    out.resize(pos + take);
    if (!read_cached(*at, std::span(out).subspan(pos, take))) return fail();
    pos += take;
  }
  return out;
}

ReadResult<std::uint8_t> View::read_u8(std::uint64_t address) const {
  std::array<std::byte, 1> b{};
  if (!read_cached(address, b)) return std::unexpected(type_error("u8", address));
  return static_cast<std::uint8_t>(b[0]);
}

ReadResult<std::int32_t> View::read_i32(std::uint64_t address) const {
  // Most values lie on the page the last read used: loaded from it directly.
  if (auto v = load_on_page<std::int32_t>(last_page_ ? last_page_->data() : nullptr, last_base_, address)) return *v;
  std::array<std::byte, 4> b{};
  if (!read_cached(address, b)) return std::unexpected(type_error("i32", address));
  return load_le<std::int32_t>(b.data());
}

ReadResult<std::uint64_t> View::read_u64(std::uint64_t address) const {
  if (auto v = load_on_page<std::uint64_t>(last_page_ ? last_page_->data() : nullptr, last_base_, address)) return *v;
  std::array<std::byte, 8> b{};
  if (!read_cached(address, b)) return std::unexpected(type_error("u64", address));
  return load_le<std::uint64_t>(b.data());
}

ReadResult<double> View::read_fixed(std::uint64_t address) const {
  QZ_TRY(raw, read_u64(address));
  return std::ldexp(static_cast<double>(static_cast<std::int64_t>(raw)),
                    -static_cast<int>(std::min<std::uint32_t>(layout_->fixed_frac_bits, 1100)));
}

std::optional<std::string> View::read_cstring(std::uint64_t address) const {
  std::array<std::byte, CSTRING_WINDOW> b{};
  if (!read_cached(address, b)) return std::nullopt;
  std::string out;
  for (std::byte c : b) {
    auto u = static_cast<unsigned char>(c);
    if (u == 0) return out;
    if (u >= 0x80) return std::nullopt;
    out.push_back(static_cast<char>(u));
  }
  return std::nullopt;  // no terminator within the window
}

std::optional<std::string> View::class_name(std::uint64_t c) const { return cached_class_name(c); }

const std::optional<std::string>& View::cached_class_name(std::uint64_t c) const {
  if (auto it = class_names_.find(c); it != class_names_.end()) return it->second;
  auto answer = [&]() -> std::optional<std::string> {
    const auto& cl = layout_->class_;
    auto at = [&](std::uint64_t off) { return core::checked_add(c, off); };
    auto self_at = at(cl.self);
    if (!self_at) return std::nullopt;
    auto self = read_u64(*self_at);
    if (!self) return std::nullopt;
    if (*self != c && !cl.generic_self_optional) return std::nullopt;
    auto name_at = at(cl.name);
    if (!name_at) return std::nullopt;
    auto name_ptr = read_u64(*name_at);
    if (!name_ptr) return std::nullopt;
    auto name = read_cstring(*name_ptr);
    auto ns_at = at(cl.namespace_);
    if (!ns_at) return std::nullopt;
    auto ns_ptr = read_u64(*ns_at);
    if (!ns_ptr) return std::nullopt;
    auto ns = read_cstring(*ns_ptr);
    if (!name || name->empty()) return std::nullopt;
    if (ns && !ns->empty()) return *ns + "." + *name;
    return name;
  }();
  return class_names_.emplace(c, std::move(answer)).first->second;
}

std::optional<std::string> View::object_class_name(std::uint64_t object) const {
  if (object == 0) return std::nullopt;
  auto cls = read_u64(object);
  if (!cls) return std::nullopt;
  return class_name(*cls);
}

ReadResult<std::optional<std::string>> View::read_string(std::uint64_t s) const {
  if (s == 0) return std::optional<std::string>{};
  auto len_at = core::checked_add(s, layout_->string.length);
  QZ_TRY(length, read_i32(len_at.value_or(~0ull)));
  if (static_cast<std::uint32_t>(length) > MAX_STRING_LENGTH) {
    return std::unexpected("string length " + std::to_string(length));
  }
  auto chars_at = core::checked_add(s, layout_->string.chars);
  QZ_TRY(bytes, read_bytes(chars_at.value_or(~0ull), static_cast<std::uint64_t>(length) * 2));
  std::vector<char16_t> units(static_cast<std::size_t>(length));
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), bytes.size());
  return std::optional<std::string>(core::utf16_to_utf8(units));
}

ReadResult<ItemSpan> View::read_array_header(std::uint64_t r) const {
  if (r == 0) return ItemSpan{};
  QZ_TRY(count, read_u64(core::checked_add(r, layout_->array.length).value_or(~0ull)));
  if (count > MAX_ARRAY_LENGTH) return std::unexpected("array length " + std::to_string(count));
  auto data = core::checked_add(r, layout_->array.data);
  if (!data) return std::unexpected(type_error("u64", r));
  return ItemSpan{*data, count};
}

ReadResult<ItemSpan> View::read_list_header(std::uint64_t l) const {
  if (l == 0) return ItemSpan{};
  QZ_TRY(items, read_u64(core::checked_add(l, layout_->list.items).value_or(~0ull)));
  QZ_TRY(size, read_i32(core::checked_add(l, layout_->list.size).value_or(~0ull)));
  QZ_TRY(array, read_array_header(items));
  if (size < 0 || static_cast<std::uint64_t>(size) > array.count) {
    return std::unexpected("list size " + std::to_string(size) + " > capacity " + std::to_string(array.count));
  }
  return ItemSpan{array.data, static_cast<std::uint64_t>(size)};
}

ReadResult<std::vector<std::uint64_t>> View::read_object_list(std::uint64_t l) const {
  QZ_TRY(header, read_list_header(l));
  std::vector<std::uint64_t> out;
  if (header.count == 0) return out;
  // The list stays with the read; its raw bytes only for the copy.
  const std::uint64_t size = header.count * 8;
  if (!charge(size)) return std::unexpected(memory_->exceeded_text());
  if (!take_for_now(size)) return std::unexpected(memory_->exceeded_text());
  if (size <= VIEW_CACHED_READ_MAX) {
    // A short list is read from the page cache straight into its place.
    out.resize(header.count);
    const bool read = read_cached(header.data, std::as_writable_bytes(std::span(out)));
    give_back(size);
    if (!read) return std::unexpected("read failed at " + hex_address(header.data) + "+" + std::to_string(size));
    return out;
  }
  auto bytes = read_bytes(header.data, size);
  if (!bytes) {
    give_back(size);
    return std::unexpected(std::move(bytes.error()));
  }
  out.resize(header.count);
  std::memcpy(out.data(), bytes->data(), bytes->size());
  bytes = {};
  give_back(size);
  return out;
}

ReadResult<std::vector<DictEntry>> View::read_dict_entries(std::uint64_t d, unsigned width) const {
  std::vector<DictEntry> out;
  if (d == 0) return out;
  QZ_TRY(array, dict_table(*this, d));
  const auto count = static_cast<std::int32_t>(array.count);
  if (count == 0) return out;
  const std::uint64_t stride = width == 8 ? 24 : 16;
  const std::uint64_t value_at = width == 8 ? 16 : 12;
  // The entries (and a copy of them as pairs) stay with the read; the raw
  // table only for the decoding.
  const std::uint64_t table = static_cast<std::uint64_t>(count) * stride;
  if (!charge(static_cast<std::uint64_t>(count) * 2 * sizeof(DictEntry))) {
    return std::unexpected(memory_->exceeded_text());
  }
  if (!take_for_now(table)) return std::unexpected(memory_->exceeded_text());
  struct GiveBack {
    const View* view;
    std::uint64_t bytes;
    ~GiveBack() { view->give_back(bytes); }
  } table_back{this, table};
  QZ_TRY(bytes, read_bytes(array.data, table));
  out.reserve(static_cast<std::size_t>(count));  // the count is bounded by the bytes just read
  for (std::int32_t i = 0; i < count; ++i) {
    const std::byte* e = bytes.data() + static_cast<std::uint64_t>(i) * stride;
    if (load_le<std::int32_t>(e + 4) < -1) continue;  // a free slot
    DictEntry entry{load_le<std::int32_t>(e + 8), 0};
    if (width == 8) {
      entry.value = load_le<std::uint64_t>(e + value_at);
    } else {
      entry.value = load_le<std::uint32_t>(e + value_at);
    }
    out.push_back(entry);
  }
  return out;
}

ReadResult<std::vector<std::pair<std::int32_t, std::uint64_t>>> View::read_dict_i32_u64(std::uint64_t d) const {
  // A table within one cached read is decoded piece by piece from the page
  // cache, as read_dict_entries would decode it, without copies of it.
  std::vector<std::pair<std::int32_t, std::uint64_t>> out;
  if (d == 0) return out;
  QZ_TRY(array, dict_table(*this, d));
  const auto count = static_cast<std::int32_t>(array.count);
  if (count == 0) return out;
  constexpr std::uint64_t stride = 24;
  const std::uint64_t table = static_cast<std::uint64_t>(count) * stride;
  if (table <= VIEW_CACHED_READ_MAX) {
    if (!charge(static_cast<std::uint64_t>(count) * 2 * sizeof(DictEntry))) {
      return std::unexpected(memory_->exceeded_text());
    }
    if (!take_for_now(table)) return std::unexpected(memory_->exceeded_text());
    std::array<std::byte, stride * 64> piece;
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t first = 0; first < static_cast<std::uint64_t>(count); first += 64) {
      const std::uint64_t n = std::min<std::uint64_t>(64, static_cast<std::uint64_t>(count) - first);
      auto at = core::checked_add(array.data, first * stride);
      if (!at || !read_cached(*at, std::span(piece).first(n * stride))) {
        give_back(table);
        return std::unexpected("read failed at " + hex_address(array.data) + "+" + std::to_string(table));
      }
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::byte* e = piece.data() + i * stride;
        if (load_le<std::int32_t>(e + 4) < -1) continue;  // a free slot
        out.emplace_back(load_le<std::int32_t>(e + 8), load_le<std::uint64_t>(e + 16));
      }
    }
    give_back(table);
    return out;
  }
  QZ_TRY(entries, read_dict_entries(d, 8));
  out.reserve(entries.size());
  for (const auto& e : entries) out.emplace_back(e.key, e.value);
  return out;
}

ReadResult<std::vector<std::pair<std::int32_t, std::int32_t>>> View::read_dict_i32_i32(std::uint64_t d) const {
  QZ_TRY(entries, read_dict_entries(d, 4));
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.emplace_back(e.key, static_cast<std::int32_t>(static_cast<std::uint32_t>(e.value)));
  return out;
}

}  // namespace qz::reader
