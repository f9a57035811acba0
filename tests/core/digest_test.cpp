#include "core/digest.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace qz::core {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, AgreesWithSha256sumAndIncrementalForm) {
  QZ_REQUIRE_TOOLS("sha256sum");
  std::mt19937 rng(3);
  for (std::size_t size : {1u, 55u, 56u, 64u, 1000u, 1u << 20}) {
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    auto r = qz::test::run_process({"sha256sum"}, data);
    ASSERT_EQ(r.exit_code, 0);
    std::string expected = r.out.substr(0, 64);
    EXPECT_EQ(sha256_hex(data), expected) << size;
    Sha256 h;
    for (std::size_t i = 0; i < data.size(); i += 7777) h.update(std::string_view(data).substr(i, 7777));
    EXPECT_EQ(h.finish_hex(), expected) << size;
  }
}

}  // namespace
}  // namespace qz::core
