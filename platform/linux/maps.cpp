#include "platform/linux/maps.h"

#include <charconv>
#include <set>
#include <string>

namespace qz::platform::linux_backend {

namespace {

std::string_view next_field(std::string_view& line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  std::size_t end = line.find(' ');
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

bool parse_hex(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_program_file(std::string_view path) {
  constexpr std::string_view deleted = " (deleted)";
  if (ends_with(path, deleted)) path.remove_suffix(deleted.size());
  std::string name = ascii_lower(path.substr(path.rfind('/') + 1));
  for (std::string_view ext : {".exe", ".dll", ".drv", ".sys", ".ocx", ".so"}) {
    if (ends_with(name, ext)) return true;
  }
  return name.find(".so.") != std::string::npos;
}

bool is_device(std::string_view path) {
  if (!path.starts_with("/dev/")) return false;
  return !(path.starts_with("/dev/zero") || path.starts_with("/dev/shm/"));
}

}  // namespace

std::vector<Mapping> parse_proc_maps(std::string_view text) {
  struct Line {
    Mapping mapping;
    bool executable;
  };
  std::vector<Line> lines;
  std::set<std::string, std::less<>> executable_files;

  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);

    std::string_view range = next_field(line);
    std::string_view perms = next_field(line);
    std::string_view offset = next_field(line);
    std::string_view device = next_field(line);
    std::string_view inode = next_field(line);
    std::size_t dash = range.find('-');
    std::uint64_t start = 0, end = 0, ignored = 0;
    if (dash == std::string_view::npos || !parse_hex(range.substr(0, dash), start) ||
        !parse_hex(range.substr(dash + 1), end) || end <= start || perms.size() < 4 || !parse_hex(offset, ignored) ||
        device.empty() || inode.empty()) {
      continue;
    }
    // The path is the rest of the line after the padding; it may hold blanks.
    std::size_t path_start = line.find_first_not_of(' ');
    std::string_view path = path_start == std::string_view::npos ? std::string_view{} : line.substr(path_start);

    Line out{Mapping{start, end - start, RegionKind::Private, perms[0] == 'r', std::string(path)}, perms[2] == 'x'};
    if (path.starts_with("[")) {
      if (path == "[vdso]") {
        out.mapping.kind = RegionKind::Image;
      } else if (path == "[vvar]" || path == "[vvar_vclock]" || path == "[vsyscall]") {
        out.mapping.readable = false;
      }
    } else if (!path.empty()) {
      out.mapping.kind = RegionKind::Mapped;
      if (is_device(path)) out.mapping.readable = false;
      if (is_program_file(path)) out.mapping.kind = RegionKind::Image;
      if (out.executable) executable_files.emplace(path);
    }
    lines.push_back(std::move(out));
  }

  std::vector<Mapping> result;
  result.reserve(lines.size());
  for (auto& l : lines) {
    if (l.mapping.kind == RegionKind::Mapped && executable_files.contains(l.mapping.path)) {
      l.mapping.kind = RegionKind::Image;
    }
    result.push_back(std::move(l.mapping));
  }
  return result;
}

}  // namespace qz::platform::linux_backend
