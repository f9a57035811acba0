#pragma once
// The fake game's scenario: blocks of memory it maps, and items it lays out
// in them. A scenario is a JSON document:
//
//   {
//     "name": "Raid.exe",                       process name (default Raid.exe)
//     "blocks": [                               each block is its own region,
//       {"name": "heap", "size": 65536},        fenced by inaccessible pages
//       {"name": "dll", "file": "GameAssembly.dll", "size": 131072, "prot": "r"},
//       {"name": "big", "size": 1073741824, "fill": {"random": 7}},
//       {"name": "at", "size": 4096, "address": 17592186044416,
//        "pieces": [{"offset": 0, "size": 4096, "prot": "r"}]}
//     ],
//     "items": [
//       {"at": "heap+0x10", "bytes": "00 41 42 00"},
//       {"in": "heap", "label": "name", "cstring": "UserWrapper", "align": 1},
//       {"at": "heap+0x100", "u64": "name+1", "repeat": 3, "stride": 64}
//     ]
//   }
//
// Blocks: private anonymous memory by default; "file" maps a file (relative
// to the scenario's folder) privately, and a "size" beyond the file's end
// leaves pages that exist in the region but fault when read. "prot" is one of
// "rw" (default), "r", "rx", "none"; "pieces" give parts of a block another
// protection (each part becomes its own region). "fill" is {"random": seed}
// or {"byte": n}.
//
// Items: "at" places an item at an address expression, "in" allocates it in
// a block (after the block's previous allocations, "align" default 8). An
// address expression is a number, or a label or block name with an optional
// "+N" or "-N" (decimal or 0x hex). "label" names the item's address;
// "repeat" and "stride" lay out copies. Each item has exactly one kind key;
// kinds are registered by the sources of this folder (see ItemKind).
//
// "steps" (optional) is a list of item lists that change the game while it
// runs (a fight that goes on): their items are placed with the others but
// written only when the test asks, one step per line "step" on standard
// input; the fake game answers each with the line "stepped N" (N from 1), or
// "no step" when none is left. Steps write into writable blocks only.
//
// Once everything is laid out the fake game prints one line on standard
// output, {"ready": true, "pid": P, "blocks": {name: {"base", "size"}},
// "labels": {name: address}}, and exits when its standard input closes.
// Until then each line "w ADDRESS BYTES" (both in hexadecimal) on standard
// input writes those bytes at that address and is answered "ok" or "error".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fakegame {

using Json = nlohmann::ordered_json;

struct Block {
  std::string name;
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::uint64_t writable = 0;  // bytes that may be written (a file block stops at the file's last page)
  std::uint64_t used = 0;      // allocations made with "in"
};

class Context {
 public:
  // The value of an address expression (numbers pass through).
  std::uint64_t resolve(const Json& expr) const;
  // Reserves `size` bytes in a block after its earlier allocations.
  std::uint64_t allocate(std::string_view block, std::uint64_t size, std::uint64_t align);
  void define(const std::string& label, std::uint64_t address);
  // Writes into laid-out memory; anything outside the blocks' writable bytes is an error.
  void write(std::uint64_t address, const void* data, std::size_t size);
  void write_u64(std::uint64_t address, std::uint64_t value) { write(address, &value, 8); }
  void write_u32(std::uint64_t address, std::uint32_t value) { write(address, &value, 4); }

  // While set, writes are kept here instead of being made (a later step's).
  struct Write {
    std::uint64_t address = 0;
    std::vector<unsigned char> bytes;
  };
  std::vector<Write>* recording = nullptr;

  std::map<std::string, Block, std::less<>> blocks;
  std::map<std::string, std::uint64_t, std::less<>> labels;
};

// One kind of item. `size` gives the bytes the item takes at its own address
// (for "in" placement); `place` (optional) runs once the item has its address,
// before anything is written, to allocate further memory and define labels;
// `write` lays the item out once every label is known.
struct ItemKind {
  std::function<std::uint64_t(const Json& item, Context& ctx)> size;
  std::function<void(const Json& item, std::uint64_t address, Context& ctx)> place;
  std::function<void(const Json& item, std::uint64_t address, Context& ctx)> write;
};

std::map<std::string, ItemKind, std::less<>>& item_kinds();

// Applies the changes of standard input until it closes.
void serve_changes();

// Registers a kind from a static object in its source file.
struct RegisterKind {
  RegisterKind(std::string name, ItemKind kind) { item_kinds().emplace(std::move(name), std::move(kind)); }
};

// Helpers for kinds.
std::uint64_t get_u64(const Json& value, std::string_view what);
[[noreturn]] void fail(const std::string& message);

}  // namespace fakegame
