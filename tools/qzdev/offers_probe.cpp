// qzdev offers-probe [--as-build FINGERPRINT] [--pid PID]: the offers probe
// document read from the running game (or the fake game), printed on
// standard output; the reader's failure text goes to standard error with exit
// code 1. --as-build reads with the compiled-in layouts of that known build
// whatever the game file's own fingerprint, so that a stand-in game can be
// read with the shipped layouts; --pid names the process when several run.

#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/json.h"
#include "reader/memory/game_process.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/view.h"
#include "reader/offers/probe.h"
#include "reader/session/attach.h"
#include "reader/session/session.h"
#include "tools/qzdev/command.h"

namespace {

using qz::core::Json;
using namespace qz::reader;

constexpr std::string_view USAGE =
    "usage: qzdev offers-probe [--as-build FINGERPRINT] [--pid PID]  (FINGERPRINT: 12 lowercase hexadecimal "
    "characters)\n";

bool is_fingerprint(std::string_view text) {
  if (text.size() != 12) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

ReaderError read_error(std::string text) { return ReaderError{ReaderError::Read{std::move(text)}}; }

std::expected<Json, ReaderError> probe(std::optional<std::uint32_t> pid, const std::optional<std::string>& as_build) {
  auto attached = attach_game({.pid = pid, .as_build = as_build});
  if (!attached) return std::unexpected(std::move(attached.error()));
  GameProcess& game = *attached->process;
  ReaderSession* session = &attached->session;
  const Layout* pack = session->layout;

  // The account's root: the first root object whose check field refers to a User.
  auto objects = find_instances(game, pack->runtime.class_.self, std::vector<std::uint64_t>{session->root_class});
  if (!objects) return std::unexpected(read_error(objects.error()));
  View view(game, pack->runtime);
  CandidateCursor cursor((*objects)[0]);
  auto match = next_user_wrapper(cursor, session->root_class, view, *pack);
  if (!match) return std::unexpected(ReaderError{ReaderError::UserWrapperCount{0}});
  auto game_data = session->fields->field("User", "GameData").object(view, match->user);
  if (!game_data) return std::unexpected(read_error(game_data.error()));

  return probe_offers(game, *session, match->wrapper, *game_data, qz::core::now_seconds());
}

int run(std::span<char*> args) {
  std::optional<std::string> as_build;
  std::optional<std::uint32_t> pid;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--as-build" && !as_build && i + 1 < args.size() && is_fingerprint(args[i + 1])) {
      as_build = std::string(args[++i]);
    } else if (arg == "--pid" && !pid && i + 1 < args.size() && parse_pid(args[i + 1])) {
      pid = parse_pid(args[++i]);
    } else {
      std::cerr << USAGE;
      return 2;
    }
  }
  std::expected<Json, ReaderError> document = std::unexpected(read_error("not read"));
  try {
    document = probe(pid, as_build);
  } catch (const std::exception& e) {
    // An allocation refused for garbage sizes must not end the tool without its text.
    document = std::unexpected(read_error(std::string("unexpected failure: ") + e.what()));
  }
  if (!document) {
    std::cerr << format_reader_error(document.error()) << "\n";
    return 1;
  }
  std::cout << qz::core::write_pretty(*document) << "\n" << std::flush;
  return 0;
}

qzdev::Registration reg("offers-probe", "the offers probe document read from the running game", run);

}  // namespace
