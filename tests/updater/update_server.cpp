#include "tests/updater/update_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/subprocess.h"

extern char** environ;

namespace qz::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool run_ok(const std::vector<std::string>& argv) {
  auto r = run_process(argv, "");
  return r.exit_code == 0;
}

}  // namespace

std::optional<SigningKey> make_signing_key(const fs::path& dir, const std::string& name) {
  SigningKey k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  if (!run_ok({"minisign", "-G", "-W", "-f", "-p", k.public_file.string(), "-s", k.secret_file.string()}))
    return std::nullopt;
  std::istringstream lines(slurp(k.public_file));
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with("RW")) k.public_line = line;
  if (k.public_line.empty()) return std::nullopt;
  return k;
}

std::optional<std::string> minisign_file(const SigningKey& key, const fs::path& file,
                                         const std::string& trusted_comment, bool legacy) {
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",         "-s", key.secret_file.string(), "-m", file.string(),
                                   "-x",       sig.string(), "-t", trusted_comment};
  if (legacy) argv.insert(argv.begin() + 2, "-l");
  if (!run_ok(argv)) return std::nullopt;
  return slurp(sig);
}

std::unique_ptr<HttpsServer> HttpsServer::start(const fs::path& dir) {
  std::unique_ptr<HttpsServer> s(new HttpsServer());
  fs::create_directories(dir / "www");
  s->www_ = dir / "www";
  s->ca_ = dir / "ca.pem";
  s->log_ = dir / "requests.log";
  fs::path ca_key = dir / "ca.key", key = dir / "server.key", csr = dir / "server.csr", cert = dir / "server.pem";
  fs::path ext = dir / "server.ext";
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\n";
  auto ec_key = std::vector<std::string>{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca = {"openssl", "req", "-x509"};
  ca.insert(ca.end(), ec_key.begin(), ec_key.end());
  ca.insert(ca.end(), {"-keyout", ca_key.string(), "-out", s->ca_.string(), "-days", "2", "-subj", "/CN=qz-test-ca"});
  std::vector<std::string> req = {"openssl", "req"};
  req.insert(req.end(), ec_key.begin(), ec_key.end());
  req.insert(req.end(), {"-keyout", key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"});
  if (!run_ok(ca) || !run_ok(req) ||
      !run_ok({"openssl", "x509", "-req", "-in", csr.string(), "-CA", s->ca_.string(), "-CAkey", ca_key.string(),
               "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile", ext.string()}))
    return nullptr;

  fs::path port_file = dir / "port";
  std::vector<std::string> argv = {"python3",     std::string(QZ_SOURCE_DIR) + "/tests/updater/https_server.py",
                                   "--cert",      cert.string(),
                                   "--key",       key.string(),
                                   "--root",      s->www_.string(),
                                   "--port-file", port_file.string(),
                                   "--log",       s->log_.string(),
                                   "--lifetime",  "600"};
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
  s->port_ = std::stoi(slurp(port_file));
  return s;
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string HttpsServer::requests() const { return slurp(log_); }

}  // namespace qz::test
