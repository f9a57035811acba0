// fakegame: a stand-in for the game process in tests. It names itself
// "Raid.exe" (or the scenario's name), maps the memory a scenario describes,
// lays out its items, prints its ready line and waits for standard input to
// close. Meanwhile it takes changes to its memory on standard input (see
// serve_changes).
//
// The scans that run against it count every copy of a name or an address in
// its memory, so once the layout is done it leaves no copy of the scenario
// behind: freed heap memory is wiped (operator delete below) and the stack the
// parser used is overwritten.

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakegame/scenario.h"

// Freed memory is zeroed before it goes back to the allocator.
void operator delete(void* p) noexcept {
  if (!p) return;
  explicit_bzero(p, malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace fakegame {

namespace {
constexpr std::uint64_t PAGE = 4096;
}

std::map<std::string, ItemKind, std::less<>>& item_kinds() {
  static std::map<std::string, ItemKind, std::less<>> kinds;
  return kinds;
}

void fail(const std::string& message) { throw std::runtime_error(message); }

std::uint64_t get_u64(const Json& value, std::string_view what) {
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
    fail(std::string(what) + ": want a non-negative integer");
  }
  return value.get<std::uint64_t>();
}

std::uint64_t Context::resolve(const Json& expr) const {
  if (expr.is_number_integer()) return expr.get<std::uint64_t>();
  if (!expr.is_string()) fail("address: want a number or a label");
  std::string text = expr.get<std::string>();
  std::size_t op = text.find_first_of("+-");
  std::string name = text.substr(0, op);
  std::uint64_t base = 0;
  if (auto b = blocks.find(name); b != blocks.end()) {
    base = b->second.base;
  } else if (auto l = labels.find(name); l != labels.end()) {
    base = l->second;
  } else {
    fail("unknown label " + name);
  }
  if (op == std::string::npos) return base;
  std::string_view num = std::string_view(text).substr(op + 1);
  int radix = 10;
  if (num.starts_with("0x")) {
    num.remove_prefix(2);
    radix = 16;
  }
  std::uint64_t offset = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), offset, radix);
  if (ec != std::errc() || ptr != num.data() + num.size() || num.empty()) fail("bad offset in " + text);
  return text[op] == '+' ? base + offset : base - offset;
}

std::uint64_t Context::allocate(std::string_view block, std::uint64_t size, std::uint64_t align) {
  auto b = blocks.find(block);
  if (b == blocks.end()) fail("unknown block " + std::string(block));
  if (align == 0 || (align & (align - 1)) != 0) fail("align: want a power of two");
  std::uint64_t at = (b->second.used + align - 1) & ~(align - 1);
  if (at + size > b->second.writable) fail("block " + b->first + " is full");
  b->second.used = at + size;
  return b->second.base + at;
}

void Context::define(const std::string& label, std::uint64_t address) {
  if (blocks.contains(label) || !labels.emplace(label, address).second) fail("label given twice: " + label);
}

void Context::write(std::uint64_t address, const void* data, std::size_t size) {
  for (auto& [name, b] : blocks) {
    if (address >= b.base && address - b.base <= b.writable && size <= b.writable - (address - b.base)) {
      if (recording) {
        const auto* p = static_cast<const unsigned char*>(data);
        recording->push_back({address, std::vector<unsigned char>(p, p + size)});
        return;
      }
      std::memcpy(reinterpret_cast<void*>(address), data, size);
      return;
    }
  }
  fail("write outside the blocks at " + std::to_string(address));
}

namespace {

// The writes of the scenario's steps, kept scrambled so that the scans find
// no copy of an address or a name in them.
constexpr unsigned char SCRAMBLE = 0x5A;
constexpr std::uint64_t SCRAMBLE_ADDRESS = 0x5A5A5A5A5A5A5A5Aull;
std::vector<std::vector<Context::Write>>& pending_steps() {
  static std::vector<std::vector<Context::Write>> steps;
  return steps;
}

void apply_step(std::vector<Context::Write>& writes) {
  for (auto& w : writes) {
    for (auto& b : w.bytes) b ^= SCRAMBLE;
    std::memcpy(reinterpret_cast<void*>(w.address ^ SCRAMBLE_ADDRESS), w.bytes.data(), w.bytes.size());
    explicit_bzero(w.bytes.data(), w.bytes.size());
  }
}

int prot_of(const Json& value) {
  std::string p = value.get<std::string>();
  if (p == "rw") return PROT_READ | PROT_WRITE;
  if (p == "r") return PROT_READ;
  if (p == "rx") return PROT_READ | PROT_EXEC;
  if (p == "none") return PROT_NONE;
  fail("prot: want rw, r, rx or none");
}

struct Protection {
  std::uint64_t address, size;
  int prot;
};

std::string read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path + ": " + std::strerror(errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(path + ": " + std::strerror(errno));
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  explicit_bzero(buf, sizeof buf);
  return data;
}

void fill_block(const Json& fill, Block& b) {
  auto* words = reinterpret_cast<std::uint64_t*>(b.base);
  if (fill.contains("random")) {
    std::uint64_t x = get_u64(fill.at("random"), "fill.random") * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t i = 0; i < b.writable / 8; ++i) {
      x ^= x >> 12;
      x ^= x << 25;
      x ^= x >> 27;
      words[i] = x * 0x2545F4914F6CDD1Dull;
    }
  } else if (fill.contains("byte")) {
    std::memset(reinterpret_cast<void*>(b.base), static_cast<int>(get_u64(fill.at("byte"), "fill.byte") & 0xff),
                b.writable);
  } else {
    fail("fill: want random or byte");
  }
}

// Maps one block inside a reservation of inaccessible pages, so that the
// block is exactly one region (the system would merge neighbours otherwise).
void map_block(const Json& desc, const std::string& folder, Context& ctx, std::vector<Protection>& final_prot) {
  Block b;
  b.name = desc.at("name").get<std::string>();
  int fd = -1;
  std::uint64_t file_size = 0;
  if (desc.contains("file")) {
    std::string path = desc.at("file").get<std::string>();
    if (!path.starts_with("/")) path = folder + "/" + path;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path + ": " + std::strerror(errno));
    struct stat st {};
    ::fstat(fd, &st);
    file_size = static_cast<std::uint64_t>(st.st_size);
  }
  b.size = desc.contains("size") ? get_u64(desc.at("size"), "size") : (file_size + PAGE - 1) / PAGE * PAGE;
  if (b.size == 0 || b.size % PAGE != 0) fail("block " + b.name + ": size must be a non-zero multiple of 4096");
  b.writable = fd >= 0 ? std::min(b.size, (file_size + PAGE - 1) / PAGE * PAGE) : b.size;

  void* hint = nullptr;
  int reserve_flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (desc.contains("address")) {
    hint = reinterpret_cast<void*>(get_u64(desc.at("address"), "address") - PAGE);
    reserve_flags |= MAP_FIXED_NOREPLACE;
  }
  void* reserve = ::mmap(hint, b.size + 2 * PAGE, PROT_NONE, reserve_flags, -1, 0);
  if (reserve == MAP_FAILED) fail("block " + b.name + ": " + std::strerror(errno));
  b.base = reinterpret_cast<std::uint64_t>(reserve) + PAGE;
  void* at =
      fd >= 0 ? ::mmap(reinterpret_cast<void*>(b.base), b.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0)
              : ::mmap(reinterpret_cast<void*>(b.base), b.size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (at == MAP_FAILED) fail("block " + b.name + ": " + std::strerror(errno));
  if (fd >= 0) ::close(fd);

  if (desc.contains("fill")) fill_block(desc.at("fill"), b);
  final_prot.push_back({b.base, b.size, desc.contains("prot") ? prot_of(desc.at("prot")) : PROT_READ | PROT_WRITE});
  if (desc.contains("pieces")) {
    for (const auto& piece : desc.at("pieces")) {
      std::uint64_t off = get_u64(piece.at("offset"), "pieces.offset");
      std::uint64_t size = get_u64(piece.at("size"), "pieces.size");
      if (off % PAGE || size % PAGE || off + size > b.size) fail("block " + b.name + ": bad piece");
      final_prot.push_back({b.base + off, size, prot_of(piece.at("prot"))});
    }
  }
  if (!ctx.blocks.emplace(b.name, b).second) fail("block given twice: " + b.name);
}

struct Placed {
  const Json* item;
  const ItemKind* kind;
  std::uint64_t address;
  std::uint64_t copies;
  std::uint64_t stride;
};

const ItemKind& kind_of(const Json& item, std::string& name) {
  const ItemKind* found = nullptr;
  for (const auto& [key, kind] : item_kinds()) {
    if (!item.contains(key)) continue;
    if (found) fail("item with two kinds: " + name + " and " + key);
    found = &kind;
    name = key;
  }
  if (!found) fail("item without a known kind: " + item.dump());
  return *found;
}

// Everything that reads the scenario; its heap memory is wiped when freed.
std::string build(const char* scenario_path) {
  std::string path = scenario_path;
  std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  Json scenario = Json::parse(read_whole_file(path));

  std::string name = scenario.value("name", std::string("Raid.exe"));
  ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);

  Context ctx;
  std::vector<Protection> final_prot;
  const Json blocks = scenario.value("blocks", Json::array());
  const Json items = scenario.value("items", Json::array());
  for (const auto& desc : blocks) map_block(desc, folder, ctx, final_prot);

  std::vector<Placed> placed;
  for (const auto& item : items) {
    std::string kind_name;
    const ItemKind& kind = kind_of(item, kind_name);
    std::uint64_t size = kind.size(item, ctx);
    std::uint64_t copies = item.contains("repeat") ? get_u64(item.at("repeat"), "repeat") : 1;
    std::uint64_t stride = item.contains("stride") ? get_u64(item.at("stride"), "stride") : size;
    std::uint64_t address = 0;
    if (item.contains("at")) {
      address = ctx.resolve(item.at("at"));
    } else if (item.contains("in")) {
      std::uint64_t align = item.contains("align") ? get_u64(item.at("align"), "align") : 8;
      std::uint64_t span = copies == 0 ? 0 : (copies - 1) * stride + size;
      address = ctx.allocate(item.at("in").get<std::string>(), span, align);
    } else {
      fail("item without \"at\" or \"in\": " + item.dump());
    }
    if (item.contains("label")) ctx.define(item.at("label").get<std::string>(), address);
    for (std::uint64_t i = 0; i < copies; ++i) {
      if (kind.place) kind.place(item, address + i * stride, ctx);
    }
    placed.push_back({&item, &kind, address, copies, stride});
  }
  // Steps: placed now, written when asked.
  std::vector<std::vector<Placed>> step_items;
  const Json steps = scenario.value("steps", Json::array());
  for (const auto& step : steps) {
    auto& items_of_step = step_items.emplace_back();
    for (const auto& item : step) {
      std::string kind_name;
      const ItemKind& kind = kind_of(item, kind_name);
      std::uint64_t address = 0;
      if (item.contains("at")) {
        address = ctx.resolve(item.at("at"));
      } else if (item.contains("in")) {
        std::uint64_t align = item.contains("align") ? get_u64(item.at("align"), "align") : 8;
        address = ctx.allocate(item.at("in").get<std::string>(), kind.size(item, ctx), align);
      } else {
        fail("step item without \"at\" or \"in\": " + item.dump());
      }
      if (item.contains("label")) ctx.define(item.at("label").get<std::string>(), address);
      if (kind.place) kind.place(item, address, ctx);
      items_of_step.push_back({&item, &kind, address, 1, 0});
    }
  }
  for (const auto& p : placed) {
    for (std::uint64_t i = 0; i < p.copies; ++i) p.kind->write(*p.item, p.address + i * p.stride, ctx);
  }
  for (const auto& items_of_step : step_items) {
    auto& writes = pending_steps().emplace_back();
    ctx.recording = &writes;
    for (const auto& p : items_of_step) p.kind->write(*p.item, p.address, ctx);
    ctx.recording = nullptr;
    for (auto& w : writes) {
      w.address ^= SCRAMBLE_ADDRESS;
      for (auto& b : w.bytes) b ^= SCRAMBLE;
    }
  }
  for (const auto& p : final_prot) {
    if (::mprotect(reinterpret_cast<void*>(p.address), p.size, p.prot) != 0) fail(std::strerror(errno));
  }

  Json ready = Json::object();
  ready["ready"] = true;
  ready["pid"] = static_cast<std::uint64_t>(::getpid());
  ready["blocks"] = Json::object();
  for (const auto& [n, b] : ctx.blocks) ready["blocks"][n] = Json{{"base", b.base}, {"size", b.size}};
  ready["labels"] = Json::object();
  for (const auto& [n, a] : ctx.labels) ready["labels"][n] = a;
  return ready.dump() + "\n";
}

// Overwrites the stack below the caller, where the parser's frames were.
[[gnu::noinline]] void wipe_stack() {
  volatile unsigned char area[1 << 20];
  explicit_bzero(const_cast<unsigned char*>(area), sizeof area);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "w ADDRESS BYTES": ADDRESS and BYTES in hexadecimal; the bytes are written
// through /proc/self/mem, so that read-only pages take them too and a bad
// address is an error instead of a crash.
bool apply_change(std::string_view line, int mem) {
  if (!line.starts_with("w ")) return false;
  line.remove_prefix(2);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  std::uint64_t address = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + space, address, 16);
  if (ec != std::errc() || end != line.data() + space) return false;
  std::string_view hex = line.substr(space + 1);
  if (hex.empty() || hex.size() % 2 != 0) return false;
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  const ssize_t n = ::pwrite(mem, bytes.data(), bytes.size(), static_cast<off_t>(address));
  return n == static_cast<ssize_t>(bytes.size());
}

void write_all(std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// Until standard input closes: one change per line, each answered "ok" or
// "error" on a line of its own, so that a test can change the game between
// two reads; the line "step" applies the scenario's next step instead and is
// answered "stepped N" (or "no step" when none is left).
void serve_changes() {
  const int mem = ::open("/proc/self/mem", O_RDWR | O_CLOEXEC);
  std::string pending;
  std::size_t next_step = 0;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string_view line = std::string_view(pending).substr(0, nl);
      if (line == "step") {
        auto& steps = pending_steps();
        if (next_step >= steps.size()) {
          write_all("no step\n");
        } else {
          apply_step(steps[next_step++]);
          write_all("stepped " + std::to_string(next_step) + "\n");
        }
      } else {
        const bool ok = mem >= 0 && apply_change(line, mem);
        write_all(ok ? "ok\n" : "error\n");
      }
      pending.erase(0, nl + 1);
    }
  }
  explicit_bzero(buf, sizeof buf);
  if (mem >= 0) ::close(mem);
}

}  // namespace fakegame

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fakegame SCENARIO.json\n");
    return 2;
  }
  std::string line;
  try {
    line = fakegame::build(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fakegame: %s\n", e.what());
    return 2;
  }
  fakegame::item_kinds().clear();
  fakegame::wipe_stack();
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(1, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 3;
    done += static_cast<std::size_t>(n);
  }
  explicit_bzero(line.data(), line.size());
  fakegame::serve_changes();
  return 0;
}
