#include "tests/support/files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qz::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

core::Json read_json_file(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  auto parsed = core::parse_json(bytes);
  if (!parsed) throw std::runtime_error("not JSON: " + path.string());
  return std::move(*parsed);
}

}  // namespace qz::test
