#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's digest context.
struct evp_md_ctx_st;

namespace qz::core {

// SHA-256 of the bytes, as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256 for files read in pieces.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // Once; the object is done with afterwards.
  std::string finish_hex();

 private:
  struct FreeContext {
    void operator()(evp_md_ctx_st* c) const;
  };
  std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace qz::core
