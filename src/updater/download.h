#pragma once
// The updater's one way onto the network: an HTTPS GET through libcurl with
// the checks a download of code needs. Only https addresses, redirects
// included (a redirect to http is refused), at most a few redirects,
// certificate and host name checks always on, a cap on the total size, an
// abort as soon as more arrives than the response announced, and limits on
// time, so that a server sending a byte now and then cannot hold a check or
// an install for ever. A stop (the program ending) ends a transfer at once,
// whatever it waits for: the name, the connection, the server's handshake
// or the next byte.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace qz::app::updater {

struct FetchOptions {
  // Certificate authorities trusted instead of the system's store (a
  // private update server, the tests' own authority); none: the system's.
  std::optional<std::filesystem::path> ca_file;
  std::uint64_t max_bytes = 1 << 20;
  long max_redirects = 3;
  std::string accept;       // the Accept header, when not empty
  std::string user_agent;   // when not empty
  std::string status_text;  // starts the text of a status outside 200-299
  std::chrono::seconds connect_timeout{20};
  std::chrono::seconds stall_timeout{60};  // no byte for this long ends the transfer
  // The whole transfer, connection included, ends within this; zero: no limit.
  std::chrono::milliseconds time_limit{0};
  // Starts the text of a transfer that outlasts `time_limit`, followed by
  // the limit ("30 seconds").
  std::string time_limit_text = "the download took longer than the limit of ";
  // The body arrives at least this many bytes a second on average over each
  // window of `speed_window` from the start of the request; zero: no lowest speed.
  std::uint64_t min_bytes_per_second = 0;
  std::chrono::milliseconds speed_window{60'000};
  // The clock the time limit and the speed are measured on; the system clock when none.
  core::Clock* clock = nullptr;
  // A stop requested here ends the transfer at once with FETCH_STOPPED_TEXT.
  std::stop_token stop;
};

inline constexpr std::string_view FETCH_STOPPED_TEXT = "the transfer was stopped: the program is ending";

// Called after every piece received: its length and the announced total
// (the final response's Content-Length), when there is one.
using OnPiece = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;

// Takes each piece of the body as it arrives, in place of the answer
// keeping it; an error text ends the transfer with that text.
using Sink = std::function<std::expected<void, std::string>(std::string_view piece)>;

// The body of a 2xx response (empty when a sink took it), or a text saying
// what went wrong; a status outside 200-299 answers `status_text` followed
// by the status (for example "404 Not Found"). A body cut short of its
// announced length, or over the cap, is an error whether or not it was sunk.
std::expected<std::string, std::string> fetch(const std::string& url, const FetchOptions& options,
                                              const OnPiece& on_piece = {}, const Sink& sink = {});

// The network step as the updater uses it; tests may put a fake in its place.
using Fetch = std::function<std::expected<std::string, std::string>(const std::string& url, const FetchOptions& options,
                                                                    const OnPiece& on_piece, const Sink& sink)>;

}  // namespace qz::app::updater
