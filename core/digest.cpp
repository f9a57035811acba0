#include "core/digest.h"

// OpenSSL's SHA-256 uses the processor's SHA instructions where it has them:
// about four times the speed of a portable implementation, and the account
// fingerprint hashes tens of megabytes of canonical text per read. Its
// direct SHA-256 functions are used, not the provider interface: that one
// loads the configuration and providers on first use, 5 to 15 ms in a new
// process, where the first account read should cost what later ones do.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace qz::core {

static_assert(sizeof(SHA256_CTX) <= 128, "state buffer too small");

namespace {
SHA256_CTX* st(unsigned char* p) { return reinterpret_cast<SHA256_CTX*>(p); }
}  // namespace

std::string to_hex(std::span<const unsigned char> bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  // Not the one-call SHA256(): in OpenSSL 3 it goes through the provider
  // interface, and its first call loads the configuration.
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

Sha256::Sha256() { SHA256_Init(st(state_)); }

void Sha256::update(std::string_view bytes) { SHA256_Update(st(state_), bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256_Final(out, st(state_));
  return to_hex(out);
}

}  // namespace qz::core
