#include "tests/site/site_world.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/subprocess.h"

extern char** environ;

namespace qz::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<SiteServer> SiteServer::start(const fs::path& dir) {
  std::unique_ptr<SiteServer> s(new SiteServer());
  fs::create_directories(dir);
  s->cert_ = dir / "site.pem";
  s->log_ = dir / "requests.log";
  fs::path key = dir / "site.key";
  // One self-signed certificate for 127.0.0.1: the program instance under
  // test is told to trust exactly it, nothing else is.
  auto made = run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key.string(), "-out", s->cert_.string(), "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                          "");
  if (made.exit_code != 0) return nullptr;
  fs::path port_file = dir / "ports";
  std::vector<std::string> argv = {"python3",     std::string(QZ_SOURCE_DIR) + "/tests/site/site_server.py",
                                   "--cert",      s->cert_.string(),
                                   "--key",       key.string(),
                                   "--root",      std::string(QZ_SOURCE_DIR) + "/tests/site/www",
                                   "--port-file", port_file.string(),
                                   "--log",       s->log_.string(),
                                   "--lifetime",  "900"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawnp(&s->pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) return nullptr;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(port_file)) {
    int status = 0;
    if (waitpid(s->pid_, &status, WNOHANG) == s->pid_) {
      s->pid_ = -1;
      return nullptr;
    }
    if (std::chrono::steady_clock::now() > end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::istringstream ports(slurp(port_file));
  ports >> s->site_port_ >> s->other_port_ >> s->plain_port_;
  return s;
}

SiteServer::~SiteServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> SiteServer::requests() const {
  std::vector<std::string> out;
  std::istringstream lines(slurp(log_));
  std::string line;
  while (std::getline(lines, line)) out.push_back(line);
  return out;
}

std::vector<core::Json> SiteServer::results(const std::string& what, const std::string& listener) const {
  std::vector<core::Json> out;
  const std::string head = listener + " /result?what=" + what + "&value=";
  for (const auto& line : requests()) {
    if (!line.starts_with(head)) continue;
    auto value = core::parse_json(form_decode(line.substr(head.size())));
    if (value) out.push_back(*value);
  }
  return out;
}

}  // namespace qz::test
