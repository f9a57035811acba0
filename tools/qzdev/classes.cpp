// qzdev classes [--pid PID] NAMESPACE.NAME ...: the addresses of the game's
// runtime classes, found by the reader's class scan with the compiled-in
// pack's class offsets whatever the game's build (so it also serves on a
// build the program does not know). Prints one JSON object:
//   {"pid": P, "classes": {"Client.Model.Guard.UserWrapper": "0x1a2b3c", "A.Missing": null}}
// or {"error": text} with exit code 1 when the game cannot be read.

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "core/json.h"
#include "reader/layout/layout.h"
#include "reader/memory/game_process.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/view.h"
#include "reader/session/reader_error.h"
#include "tools/qzdev/command.h"

namespace {

using qz::core::Json;

int fail(const std::string& text) {
  std::cout << qz::core::write_compact(Json{{"error", text}}) << "\n";
  return 1;
}

int run(std::span<char*> args) {
  std::optional<std::uint32_t> pid;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--pid" && i + 1 < args.size()) {
      std::string_view v = args[++i];
      std::uint32_t p = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), p);
      if (ec != std::errc() || end != v.data() + v.size()) {
        std::cerr << "qzdev classes: bad pid " << v << "\n";
        return 2;
      }
      pid = p;
    } else {
      names.emplace_back(a);
    }
  }
  if (names.empty()) {
    std::cerr << "usage: qzdev classes [--pid PID] NAMESPACE.NAME ...\n";
    return 2;
  }
  std::vector<qz::reader::ClassRequest> requests;
  for (const auto& n : names) {
    // The class name is the part after the last dot; no dot means no namespace.
    auto dot = n.rfind('.');
    std::string ns = dot == std::string::npos ? std::string() : n.substr(0, dot);
    std::string name = dot == std::string::npos ? n : n.substr(dot + 1);
    if (name.empty()) {
      std::cerr << "qzdev classes: no class name in " << n << "\n";
      return 2;
    }
    requests.push_back({std::move(ns), std::move(name)});
  }

  if (!pid) pid = qz::reader::find_game_process();
  if (!pid) return fail(qz::reader::format_reader_error({qz::reader::ReaderError::NotRunning{}}));
  auto process = qz::reader::open_game_process(*pid);
  if (!process) return fail(process.error());
  const auto& pack = qz::reader::load_layout_packs().front();
  auto found = qz::reader::find_classes(*process, qz::reader::class_offsets(pack.runtime), requests);
  if (!found) return fail(found.error());
  Json classes = Json::object();
  for (std::size_t i = 0; i < names.size(); ++i) {
    classes[names[i]] = (*found)[i] ? Json(qz::reader::hex_address(*(*found)[i])) : Json(nullptr);
  }
  std::cout << qz::core::write_compact(Json{{"pid", *pid}, {"classes", classes}}) << "\n";
  return 0;
}

qzdev::Registration reg("classes", "addresses of game classes: qzdev classes [--pid PID] NAMESPACE.NAME ...", run);

}  // namespace
