#include "core/digest.h"

#include <sodium.h>

#include <cstring>

namespace qz::core {

static_assert(sizeof(crypto_hash_sha256_state) <= 128, "state buffer too small");

namespace {
crypto_hash_sha256_state* st(unsigned char* p) { return reinterpret_cast<crypto_hash_sha256_state*>(p); }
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
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return to_hex(out);
}

Sha256::Sha256() { crypto_hash_sha256_init(st(state_)); }

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(st(state_), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(st(state_), out);
  return to_hex(out);
}

}  // namespace qz::core
