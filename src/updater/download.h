#pragma once
// The updater's one way onto the network: an HTTPS GET through libcurl with
// the checks a download of code needs. Only https addresses, redirects
// included (a redirect to http is refused), at most a few redirects,
// certificate and host name checks always on, a cap on the total size, and
// an abort as soon as more arrives than the response announced.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
};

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
