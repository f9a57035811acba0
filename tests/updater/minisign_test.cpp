// Release verification against keys and signatures made by the minisign
// tool during the run.

#include "src/updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "src/updater/verify.h"
#include "tests/support/require_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_server.h"

namespace qz::app::updater {
namespace {

namespace fs = std::filesystem;

std::string base64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    for (int s : {18, 12, 6, 0}) out += abc[(n >> s) & 63];
  }
  if (std::size_t rest = in.size() - i) {
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += rest == 2 ? abc[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The text with its line `index` (0-based) changed by `change`.
std::string with_line(const std::string& text, int index, const std::function<std::string(std::string)>& change) {
  std::string out, line;
  std::istringstream in(text);
  for (int i = 0; std::getline(in, line); ++i) out += (i == index ? change(line) : line) + "\n";
  return out;
}

class Verification : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_REQUIRE_TOOLS("minisign");
    key_ = test::make_signing_key(dir_.path(), "release");
    other_ = test::make_signing_key(dir_.path(), "other");
    ASSERT_TRUE(key_ && other_);
    release_ = dir_.path() / "quorvane";
    std::ofstream(release_, std::ios::binary) << bytes_;
  }
  std::string sign(const std::string& comment, bool legacy = false, const test::SigningKey* with = nullptr) {
    auto s = test::minisign_file(with ? *with : *key_, release_, comment, legacy);
    EXPECT_TRUE(s);
    return s.value_or("");
  }

  test::TempDir dir_;
  std::optional<test::SigningKey> key_, other_;
  fs::path release_;
  std::string bytes_ = std::string(
                           "\x7f"
                           "ELF pretend binary\n",
                           20) +
                       std::string(70000, 'q');
};

TEST_F(Verification, OnlyTheRightKeyTheRightBytesAndANewerSignedVersionPass) {
  auto pub = parse_public_key(key_->public_line);
  ASSERT_TRUE(pub) << pub.error();
  std::string good = sign("timestamp:1740819900\tversion:0.7.8");
  std::string legacy = sign("version:0.7.8 file:quorvane", true);
  std::string altered_bytes = bytes_;
  altered_bytes[100] ^= 1;

  struct Case {
    const char* name;
    std::string signature;
    std::string bytes;
    std::string offered;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"good, prehashed", good, bytes_, "0.7.8", ""},
      {"good, legacy", legacy, bytes_, "0.7.8", ""},
      {"good, as the Base64 text of the file", base64(good), bytes_, "0.7.8", ""},
      {"wrong key id", sign("version:0.7.8", false, &*other_), bytes_, "0.7.8", "signed with another key (key id"},
      {"altered file", good, altered_bytes, "0.7.8", "does not match the download"},
      {"altered file, legacy", legacy, altered_bytes, "0.7.8", "does not match the download"},
      {"altered trusted comment",
       with_line(good, 2, [](std::string) { return std::string("trusted comment: version:9.9.9"); }), bytes_, "9.9.9",
       "trusted comment does not match"},
      {"algorithm switched to legacy",
       with_line(good, 1,
                 [](std::string line) {
                   auto raw = *decode_base64(line);
                   raw[1] = 'd';
                   return base64(raw);
                 }),
       bytes_, "0.7.8", "does not match the download"},
      {"signed older version", sign("version:0.7.6"), bytes_, "0.7.6", "0.7.6 is not newer than the running 0.7.7"},
      {"signed running version", sign("version:0.7.7"), bytes_, "0.7.7", "is not newer"},
      {"signed version is not the one offered", good, bytes_, "0.7.9", "signed as version 0.7.8, not as the offered"},
      {"no version in the trusted comment", sign("timestamp:1740819900"), bytes_, "0.7.8", "names no version"},
      {"garbage Base64 signature line", with_line(good, 1, [](std::string) { return std::string("RW!!garbage=="); }),
       bytes_, "0.7.8", "not a minisign signature"},
      {"garbage Base64 global signature", with_line(good, 3, [](std::string l) { return l.substr(1); }), bytes_,
       "0.7.8", "not a minisign signature"},
      {"garbage Base64 instead of a file", "bm90IGEgc2lnbmF0dXJl!", bytes_, "0.7.8", "not a minisign signature"},
      {"three lines only", good.substr(0, good.rfind('\n', good.size() - 2)), bytes_, "0.7.8",
       "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = parse_signature(c.signature);
    std::expected<void, std::string> verdict =
        sig ? verify_release(*pub, c.bytes, *sig, c.offered, "0.7.7") : std::unexpected(sig.error());
    if (c.error.empty()) {
      EXPECT_TRUE(verdict) << verdict.error();
    } else {
      ASSERT_FALSE(verdict);
      EXPECT_NE(verdict.error().find(c.error), std::string::npos) << verdict.error();
    }
  }
}

TEST_F(Verification, TheKeyIsTakenInEachFormMinisignWritesItAndNothingElse) {
  std::ifstream in(key_->public_file);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  std::string encoded_file = base64(file);
  EXPECT_EQ(encoded_file.size(), 152u);  // the configuration's usual form
  auto line = parse_public_key(key_->public_line);
  ASSERT_TRUE(line) << line.error();
  for (const std::string& form : {file, encoded_file, " " + key_->public_line + "\n"}) {
    auto k = parse_public_key(form);
    ASSERT_TRUE(k) << form;
    EXPECT_EQ(k->key, line->key);
    EXPECT_EQ(k->key_id, line->key_id);
  }
  // The id is the little-endian number minisign prints in the file's comment
  // (where it drops leading zeros); the program always writes all 16 digits.
  const std::string named = "minisign public key ";
  auto at = file.find(named);
  ASSERT_NE(at, std::string::npos) << file;
  std::string printed = file.substr(at + named.size(), file.find('\n', at) - at - named.size());
  EXPECT_EQ(std::stoull(printed, nullptr, 16), std::stoull(key_id_text(line->key_id), nullptr, 16)) << file;
  const std::pair<std::array<std::uint8_t, 8>, const char*> ids[] = {
      {{0xBF, 0xA8, 0x25, 0x03, 0xF6, 0x8E, 0xA4, 0x0C}, "0CA48EF60325A8BF"},
      {{0x5B, 0x64, 0xBB, 0xD3, 0x21, 0xB2, 0xA9, 0x0D}, "0DA9B221D3BB645B"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "0000000000000001"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0000000000000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFFFFFFFFFF"},
  };
  for (const auto& [id, text] : ids) EXPECT_EQ(key_id_text(id), text);

  std::string prefix_changed = key_->public_line;
  prefix_changed[1] = 'X';  // "Et", no longer "Ed"
  for (const std::string& bad :
       {std::string(""), std::string("RWQ!!!!"), key_->public_line.substr(4), base64("untrusted comment: x\nRWQ\n"),
        std::string(key_->public_line + "A"), prefix_changed})
    EXPECT_FALSE(parse_public_key(bad)) << bad;
}

TEST(Base64, IsStrict) {
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGlq"), "hij");
  for (const char* bad : {"aGk", "aG=k", "a===", "aGl=", "aGk=aGk=", "aG k", "aGk\n"})
    EXPECT_FALSE(decode_base64(bad)) << bad;  // "aGl=" has bits left over
}

}  // namespace
}  // namespace qz::app::updater
