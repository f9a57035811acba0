#include "core/digest.h"

#include <openssl/evp.h>

#include <new>

namespace qz::core {

// SHA-256 comes from OpenSSL, which uses the processor's SHA instructions
// where it has them: about four times the speed of a portable
// implementation, and the account fingerprint hashes tens of megabytes of
// canonical text per read.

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
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

void Sha256::FreeContext::operator()(evp_md_ctx_st* c) const { EVP_MD_CTX_free(c); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), out, &length);
  return to_hex(std::span(out, length));
}

}  // namespace qz::core
