#include "reader/il2cpp.h"

#include <algorithm>
#include <array>
#include <cstring>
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

}  // namespace

std::expected<std::vector<std::optional<std::uint64_t>>, std::string> find_classes(
    const MemorySource& source, const ClassOffsets& offsets, std::span<const ClassRequest> requests,
    const ProgressCallback& progress) {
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
  QZ_TRY(found, scan_patterns(source, regions, patterns, progress));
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
    const std::uint64_t c = address - offsets.name;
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
    return ns == requests[it->second].namespace_;
  };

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
