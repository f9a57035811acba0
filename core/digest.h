#pragma once
#include <span>
#include <string>
#include <string_view>

namespace qz::core {

// SHA-256 of the bytes, as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256 for files read in pieces.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  std::string finish_hex();

 private:
  alignas(64) unsigned char state_[128];
};

std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace qz::core
