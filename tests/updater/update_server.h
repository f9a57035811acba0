#pragma once
// What the updater's tests need from outside: minisign keys and signatures
// made by the minisign tool, and an HTTPS server on 127.0.0.1 whose
// certificate comes from an authority made for the test (trusted only where
// the test passes its file).

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qz::test {

struct SigningKey {
  std::filesystem::path public_file, secret_file;
  std::string public_line;  // the key's Base64 line
};

// A new key pair without a password, made by `minisign -G`; none when the tool failed.
std::optional<SigningKey> make_signing_key(const std::filesystem::path& dir, const std::string& name);

// The signature file minisign writes for `file` with this trusted comment
// (the prehashed algorithm, or the legacy one).
std::optional<std::string> minisign_file(const SigningKey& key, const std::filesystem::path& file,
                                         const std::string& trusted_comment, bool legacy = false);

class HttpsServer {
 public:
  // Makes the authority and the server's certificate under `dir` and starts
  // the server on the files of `dir`/www; none when it could not start.
  static std::unique_ptr<HttpsServer> start(const std::filesystem::path& dir);
  ~HttpsServer();

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& ca_file() const { return ca_; }
  const std::filesystem::path& www() const { return www_; }
  // The requests so far, one "path<TAB>accept" line each.
  std::string requests() const;

 private:
  HttpsServer() = default;
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path ca_, www_, log_;
};

}  // namespace qz::test
