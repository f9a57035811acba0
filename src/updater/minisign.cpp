#include "src/updater/minisign.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qz::app::updater {

namespace {

constexpr std::size_t MAX_SIGNATURE_TEXT = 8192;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The lines of a text, each without its "\r\n" or "\n"; a last empty line
// (after a final newline) is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";

// The file text itself, or the text its Base64 form stands for.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(UNTRUSTED)) return std::string(text);
  auto decoded = decode_base64(text);
  if (!decoded || !trim(*decoded).starts_with(UNTRUSTED)) return std::nullopt;
  return decoded;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig, const void* msg,
                    std::size_t len) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, static_cast<const unsigned char*>(msg), len) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::string_view data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the very end, in the last one or two places.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad) return std::nullopt;
      v[k] = base64_value(c);
      if (v[k] < 0) return std::nullopt;
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    // Bits below the last byte must be zero, so one text stands for one value.
    if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff))) return std::nullopt;
  }
  return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // The id is a little-endian 64-bit number, written as its 16 upper-case
  // hexadecimal digits, leading zeros included ("0CA48EF60325A8BF"), so that
  // two ids are told apart by their texts.
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | id[static_cast<std::size_t>(i)];
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIX64, v);
  return buf;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  if (text.size() > MAX_SIGNATURE_TEXT) return std::unexpected(std::string("update public key is too long"));
  std::string_view line = trim(text);
  std::optional<std::string> file;
  if (line.starts_with(UNTRUSTED) || !line.starts_with("RW")) file = file_text(line);
  if (file) {
    auto lines = lines_of(trim(*file));
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED))
      return std::unexpected(std::string("update public key is not a minisign public key"));
    line = trim(lines[1]);
  }
  auto raw = decode_base64(line);
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("update public key is not a minisign public key"));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const std::string bad = "release signature is not a minisign signature";
  if (text.size() > MAX_SIGNATURE_TEXT) return std::unexpected(bad);
  auto file = file_text(text);
  if (!file) return std::unexpected(bad);
  auto lines = lines_of(trim(*file));
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED) || !lines[2].starts_with(TRUSTED))
    return std::unexpected(bad);
  auto sig = decode_base64(trim(lines[1]));
  auto global = decode_base64(trim(lines[3]));
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(bad);
  Signature s;
  if (sig->compare(0, 2, "ED") == 0)
    s.algorithm = SignatureAlgorithm::Prehashed;
  else if (sig->compare(0, 2, "Ed") == 0)
    s.algorithm = SignatureAlgorithm::Legacy;
  else
    return std::unexpected(std::string("release signature uses an unknown algorithm"));
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

namespace {

std::expected<void, std::string> check_key_id(const PublicKey& key, const Signature& signature) {
  if (signature.key_id != key.key_id)
    return std::unexpected("release signed with another key (key id " + key_id_text(signature.key_id) + ", expected " +
                           key_id_text(key.key_id) + ")");
  return {};
}

std::expected<std::string, std::string> check_global(const PublicKey& key, const Signature& signature) {
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature.data(), global_message.data(), global_message.size()))
    return std::unexpected(std::string("release signature's trusted comment does not match its signature"));
  return signature.trusted_comment;
}

const std::string NOT_MATCHING = "release signature does not match the download";

}  // namespace

std::expected<std::string, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (auto id = check_key_id(key, signature); !id) return std::unexpected(id.error());
  return check_global(key, signature);
}

std::expected<std::string, std::string> verify_signature(const PublicKey& key, std::string_view data,
                                                         const Signature& signature) {
  if (signature.algorithm == SignatureAlgorithm::Prehashed) {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected(std::string("release digest could not be computed"));
    return verify_prehashed_signature(key, *digest, signature);
  }
  if (auto id = check_key_id(key, signature); !id) return std::unexpected(id.error());
  if (!ed25519_verify(key.key, signature.signature.data(), data.data(), data.size()))
    return std::unexpected(NOT_MATCHING);
  return check_global(key, signature);
}

std::expected<std::string, std::string> verify_prehashed_signature(const PublicKey& key,
                                                                   const std::array<std::uint8_t, 64>& digest,
                                                                   const Signature& signature) {
  if (auto id = check_key_id(key, signature); !id) return std::unexpected(id.error());
  if (signature.algorithm != SignatureAlgorithm::Prehashed ||
      !ed25519_verify(key.key, signature.signature.data(), digest.data(), digest.size()))
    return std::unexpected(NOT_MATCHING);
  return check_global(key, signature);
}

FileDigest::FileDigest() {
  auto* ctx = EVP_MD_CTX_new();
  ctx_ = ctx;
  ok_ = ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) == 1;
}

FileDigest::~FileDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void FileDigest::update(std::string_view piece) {
  if (ok_ && !piece.empty()) ok_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), piece.data(), piece.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> FileDigest::finish() {
  std::array<std::uint8_t, 64> out{};
  unsigned int len = 0;
  if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) != 1 || len != 64) {
    ok_ = false;
    return std::nullopt;
  }
  ok_ = false;  // finished: no more pieces
  return out;
}

std::optional<std::string> signed_version(std::string_view comment) {
  std::optional<std::string> found;
  std::size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < comment.size() && comment[i] != ' ' && comment[i] != '\t') ++i;
    std::string_view field = comment.substr(start, i - start);
    if (field.starts_with("version:")) {
      if (found) return std::nullopt;
      found = std::string(field.substr(8));
    }
  }
  return found;
}

}  // namespace qz::app::updater
