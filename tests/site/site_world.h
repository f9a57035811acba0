#pragma once
// The maker's site for the tests: a certificate made for the run and the
// three listeners of site_server.py (the site over https, another https
// origin, plain http) on 127.0.0.1, with a log of every request.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"

namespace qz::test {

class SiteServer {
 public:
  // Makes the certificate under `dir` and starts the server; none when it could not start.
  static std::unique_ptr<SiteServer> start(const std::filesystem::path& dir);
  ~SiteServer();

  std::string base() const { return "https://127.0.0.1:" + std::to_string(site_port_); }
  std::string other_base() const { return "https://127.0.0.1:" + std::to_string(other_port_); }
  std::string plain_base() const { return "http://127.0.0.1:" + std::to_string(plain_port_); }
  std::string authority() const { return "127.0.0.1:" + std::to_string(site_port_); }
  const std::filesystem::path& certificate() const { return cert_; }
  // Every request so far as "<listener> <path>".
  std::vector<std::string> requests() const;
  // The values the pages sent as /result?what=<what>&value=<json>, from `listener`.
  std::vector<core::Json> results(const std::string& what, const std::string& listener = "site") const;

 private:
  SiteServer() = default;
  pid_t pid_ = -1;
  int site_port_ = 0, other_port_ = 0, plain_port_ = 0;
  std::filesystem::path cert_, log_;
};

}  // namespace qz::test
