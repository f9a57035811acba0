#pragma once
// A small HTTP/1.1 server on the loopback interface for the browser test host:
// one thread per connection, persistent connections, bodies by Content-Length
// only, and responses that stay open for server-sent events.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qz::pagehost {

struct Request {
  std::string method;
  std::string target;                          // as sent: path and query
  std::string path;                            // percent-decoded path without the query
  std::string query;                           // without the "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// One client connection as a handler sees it.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  // A complete response with Content-Length.
  bool respond(int status, std::string_view content_type, std::string_view body,
               const std::map<std::string, std::string>& headers = {});
  // The head of a response that streams until the client goes away; the
  // connection is not reused afterwards.
  bool respond_stream(int status, std::string_view content_type, const std::map<std::string, std::string>& headers);
  bool write_all(std::string_view bytes);
  bool streaming() const { return streaming_; }

 private:
  int fd_;
  bool streaming_ = false;
};

using Handler = std::function<void(const Request&, Connection&)>;

// The value of one query parameter, percent-decoded, or empty.
std::string query_param(std::string_view query, std::string_view name);
std::string percent_decode(std::string_view s, bool plus_is_space = false);

class Server {
 public:
  // Binds 127.0.0.1:port (0 picks a free port).
  static std::expected<Server, std::string> listen_on(std::uint16_t port);
  std::uint16_t port() const { return port_; }
  // Accepts connections until the process ends; each runs on its own thread.
  void run(Handler handler);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qz::pagehost
