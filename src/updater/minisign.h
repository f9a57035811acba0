#pragma once
// minisign signatures of releases: the public key, the signature file and
// their check (Ed25519 through OpenSSL). A signature is accepted only when
// it was made with the configured key (same key id), its algorithm is the
// prehashed one ("ED": Ed25519 over the BLAKE2b-512 digest of the file) or
// the legacy one ("Ed": Ed25519 over the file itself), it matches the bytes,
// and its global signature over the trusted comment matches too, so the
// trusted comment is as authentic as the file.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qz::app::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Takes the key as minisign writes it, in any of three forms: the Base64
// line alone ("RWQ..."), the whole key file (comment line and Base64 line),
// or the Base64 text of the whole key file (one 152-character line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

enum class SignatureAlgorithm { Prehashed, Legacy };

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Takes a signature file as minisign writes it (four lines: untrusted
// comment, signature, trusted comment, global signature), or the Base64 text
// of such a file.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks `data` against the signature with `key`; answers the trusted
// comment when every part holds.
std::expected<std::string, std::string> verify_signature(const PublicKey& key, std::string_view data,
                                                         const Signature& signature);

// The BLAKE2b-512 digest a prehashed signature signs, computed piece by
// piece as a file arrives.
class FileDigest {
 public:
  FileDigest();
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;
  void update(std::string_view piece);
  // None when the digest could not be computed.
  std::optional<std::array<std::uint8_t, 64>> finish();

 private:
  void* ctx_ = nullptr;
  bool ok_ = false;
};

// The same check as `verify_signature` for a prehashed signature, against
// the file's digest instead of its bytes.
std::expected<std::string, std::string> verify_prehashed_signature(const PublicKey& key,
                                                                   const std::array<std::uint8_t, 64>& digest,
                                                                   const Signature& signature);

// What holds without the file: the signature is by `key` (same key id) and
// its global signature covers the trusted comment; answers that comment.
std::expected<std::string, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The version a trusted comment names with a field "version:<version>"
// (fields are separated by blanks or tabs); none when there is no such
// field or more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// A key id as minisign shows it (16 upper-case hexadecimal digits).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// Strict Base64 (standard alphabet, "=" padding required); none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace qz::app::updater
