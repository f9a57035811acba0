#include "reader/memory/il2cpp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/saturate.h"
#include "core/text.h"
#include "core/try.h"

namespace qz::reader {

namespace {

bool read_u64(const MemorySource& source, std::uint64_t address, std::uint64_t& out) {
  std::array<std::byte, 8> b{};
  if (!source.read_memory(address, b)) return false;
  std::memcpy(&out, b.data(), 8);
  return true;
}

std::vector<MemoryRegion> of_kinds(const std::vector<MemoryRegion>& regions, bool private_only) {
  std::vector<MemoryRegion> out;
  for (const auto& r : regions) {
    if ((r.kind == MEM_PRIVATE) == private_only) out.push_back(r);
  }
  return out;
}

// The region of `regions` (ascending, not overlapping) that holds the 8 bytes at `address`.
const MemoryRegion* region_of(std::span<const MemoryRegion> regions, std::uint64_t address) {
  auto it = std::upper_bound(regions.begin(), regions.end(), address,
                             [](std::uint64_t a, const MemoryRegion& r) { return a < r.base; });
  if (it == regions.begin()) return nullptr;
  --it;
  if (address - it->base >= it->size || it->size - (address - it->base) < 8) return nullptr;
  return &*it;
}

// The pointer search answered from the marks of the structures that point to
// themselves: a mark's name pointer, at an aligned address of a listed
// region, is exactly a word the pointer search would look at. Pointers found
// in private memory win over those in mapped and image memory; among either,
// the lowest address wins.
template <typename Accept>
void resolve_from_marks(const MemorySource& source, const ClassOffsets& offsets,
                        const std::vector<MemoryRegion>& listed, std::span<const SelfMark> marks,
                        const std::unordered_map<std::uint64_t, std::size_t>& name_map, Accept& accept,
                        std::vector<std::optional<std::uint64_t>>& result) {
  std::vector<MemoryRegion> regions = listed;
  std::sort(regions.begin(), regions.end(),
            [](const MemoryRegion& a, const MemoryRegion& b) { return a.base < b.base; });
  // Per request: the lowest pointer address found in private memory, and in the rest.
  std::vector<std::optional<std::uint64_t>> in_private(result.size()), elsewhere(result.size());
  for (const SelfMark& mark : marks) {
    auto at = core::checked_add(mark.structure, offsets.name);
    if (!at || *at % 8 != 0) continue;
    const MemoryRegion* region = region_of(regions, *at);
    if (region == nullptr) continue;
    std::uint64_t value = mark.peeked;
    // Not at hand during the scan: read as the scan would have, zeros when unreadable.
    if (!mark.peeked_known && !read_u64(source, *at, value)) value = 0;
    auto it = name_map.find(value);
    if (it == name_map.end() || !accept(value, *at)) continue;
    auto& best = region->kind == MEM_PRIVATE ? in_private[it->second] : elsewhere[it->second];
    if (!best || *at < *best) best = *at;
  }
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (auto at = in_private[i] ? in_private[i] : elsewhere[i]) result[i] = *at - offsets.name;
  }
}

// Whether the structure at `c` points to itself and its namespace text is exactly `wanted`.
bool points_to_itself_in(const MemorySource& source, const ClassOffsets& offsets, std::uint64_t c,
                         std::string_view wanted) {
  std::uint64_t self = 0;
  auto self_at = core::checked_add(c, offsets.self);
  if (!self_at || !read_u64(source, *self_at, self) || self != c) return false;
  std::uint64_t ns_ptr = 0;
  auto ns_at = core::checked_add(c, offsets.namespace_);
  if (!ns_at || !read_u64(source, *ns_at, ns_ptr)) return false;
  std::array<std::byte, 128> text{};
  if (!source.read_memory(ns_ptr, text)) return false;
  auto* begin = reinterpret_cast<const char*>(text.data());
  auto* nul = static_cast<const char*>(std::memchr(begin, 0, text.size()));
  if (!nul) return false;
  std::string_view ns(begin, static_cast<std::size_t>(nul - begin));
  if (!core::is_valid_utf8(ns)) return false;
  return ns == wanted;
}

}  // namespace

bool class_is_at(const MemorySource& source, const ClassOffsets& offsets, const ClassRequest& request,
                 std::uint64_t address) {
  if (request.name.empty()) return false;
  auto name_at = core::checked_add(address, offsets.name);
  std::uint64_t name_ptr = 0;
  if (!name_at || *name_at % 8 != 0 || !read_u64(source, *name_at, name_ptr) || name_ptr == 0) return false;
  // The name as the pattern search finds it: a NUL, the name, a NUL.
  std::string text(request.name.size() + 2, '\0');
  if (!source.read_memory(name_ptr - 1, std::as_writable_bytes(std::span(text)))) return false;
  if (text.front() != '\0' || text.back() != '\0' ||
      std::string_view(text).substr(1, request.name.size()) != request.name) {
    return false;
  }
  return points_to_itself_in(source, offsets, address, request.namespace_);
}

std::expected<std::vector<std::optional<std::uint64_t>>, std::string> find_classes(
    const MemorySource& source, const ClassOffsets& offsets, std::span<const ClassRequest> requests,
    const ProgressCallback& progress) {
  return find_classes(source, offsets, requests, progress, CLASS_MARK_LIMIT);
}

std::expected<std::vector<std::optional<std::uint64_t>>, std::string> find_classes(
    const MemorySource& source, const ClassOffsets& offsets, std::span<const ClassRequest> requests,
    const ProgressCallback& progress, std::size_t mark_limit) {
  std::vector<std::optional<std::uint64_t>> result(requests.size());
  if (requests.empty()) return result;

  // Stage one: every NUL-delimited name anywhere in readable memory.
  const std::vector<MemoryRegion> regions = source.list_regions();
  std::vector<std::string> patterns;
  patterns.reserve(requests.size());
  for (const auto& r : requests) {
    std::string p;
    p.push_back('\0');
    p += r.name;
    p.push_back('\0');
    patterns.push_back(std::move(p));
  }
  // A class structure holds its own address, so the same pass over memory
  // also notes every structure that points to itself, with its name pointer.
  // When the name pointer and the self word lie a whole number of words
  // apart (they do in every runtime layout), a structure whose name pointer
  // sits at an aligned address has its self word aligned too, and the pointer
  // search below is answered from these marks without a second pass.
  const bool marks_usable = mark_limit > 0 && ((offsets.self - offsets.name) % 8) == 0;
  std::vector<std::vector<std::uint64_t>> found;
  std::optional<std::vector<SelfMark>> marks;
  if (marks_usable) {
    QZ_TRY(scan, scan_patterns_and_self_marks(source, regions, patterns,
                                              SelfMarkSearch{offsets.self, offsets.name, mark_limit}, progress));
    found = std::move(scan.found);
    if (!scan.marks_given_up) marks = std::move(scan.marks);
  } else {
    QZ_TRY(scan, scan_patterns(source, regions, patterns, progress));
    found = std::move(scan);
  }
  std::unordered_map<std::uint64_t, std::size_t> name_map;  // name text address -> request
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (std::uint64_t at : found[i]) name_map[at + 1] = i;
  }

  // A pointer to a found name at the class's name field, in a structure that
  // points back to itself and whose namespace text is exactly the wanted one.
  auto accept = [&](std::uint64_t value, std::uint64_t address) {
    auto it = name_map.find(value);
    if (it == name_map.end()) return false;
    if (address < offsets.name) return false;
    return points_to_itself_in(source, offsets, address - offsets.name, requests[it->second].namespace_);
  };

  if (marks) {
    resolve_from_marks(source, offsets, regions, *marks, name_map, accept, result);
    return result;
  }

  // Stage two: private memory first, then what is still missing in mapped
  // and image memory.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (!result[i]) missing.push_back(i);
    }
    if (missing.empty()) break;
    std::vector<std::uint64_t> values;
    for (const auto& [addr, idx] : name_map) {
      if (!result[idx]) values.push_back(addr);
    }
    const std::vector<MemoryRegion> pass_regions =
        pass == 0 ? of_kinds(source.list_regions(), true) : of_kinds(regions, false);
    auto stop = [&](std::span<const PointerHit> accepted) {
      for (std::size_t idx : missing) {
        bool any = std::any_of(accepted.begin(), accepted.end(), [&](const PointerHit& h) {
          auto it = name_map.find(h.value);
          return it != name_map.end() && it->second == idx;
        });
        if (!any) return false;
      }
      return true;
    };
    QZ_TRY(hits, scan_pointers(source, pass_regions, values, {}, accept, stop));
    for (const auto& h : hits) {
      auto it = name_map.find(h.value);
      if (it != name_map.end() && !result[it->second]) result[it->second] = h.address - offsets.name;
    }
  }
  return result;
}

std::expected<std::vector<std::vector<std::uint64_t>>, std::string> find_instances(
    const MemorySource& source, std::uint64_t class_self_offset, std::span<const std::uint64_t> class_addresses,
    const ProgressCallback& progress, const StopTest& stop) {
  const std::vector<MemoryRegion> regions = of_kinds(source.list_regions(), true);
  // The class structure's pointer to itself is no object of the class.
  auto accept = [&](std::uint64_t value, std::uint64_t address) {
    auto self_at = core::checked_add(value, class_self_offset);
    return !self_at || *self_at != address;
  };
  QZ_TRY(hits, scan_pointers(source, regions, class_addresses, progress, accept, stop));
  std::vector<std::vector<std::uint64_t>> out;
  out.reserve(class_addresses.size());
  for (std::uint64_t cls : class_addresses) {
    std::vector<std::uint64_t> objects;
    for (const auto& h : hits) {
      if (h.value == cls) objects.push_back(h.address);
    }
    out.push_back(std::move(objects));
  }
  return out;
}

}  // namespace qz::reader
