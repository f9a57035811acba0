#include "core/account_key.h"

#include <gtest/gtest.h>

namespace qz::core {
namespace {

Json doc_with(Json id_hash) { return Json::object({{"account", Json::object({{"id_hash", std::move(id_hash)}})}}); }

TEST(AccountKey, FromDocuments) {
  const std::string good(64, 'a');
  std::string with_upper = good;
  with_upper[10] = 'A';
  struct Case {
    Json doc;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {doc_with("0123456789abcdef" + std::string(48, 'f')), "0123456789abcdef"},
      {doc_with(good), std::string(16, 'a')},
      {doc_with(with_upper), std::nullopt},
      {doc_with(std::string(63, 'a')), std::nullopt},
      {doc_with(std::string(65, 'a')), std::nullopt},
      {doc_with(std::string(63, 'a') + "g"), std::nullopt},
      {doc_with(12), std::nullopt},
      {Json::object({{"account", Json::array()}}), std::nullopt},
      {Json::object({{"account", Json::object()}}), std::nullopt},
      {Json::object(), std::nullopt},
      {Json::array(), std::nullopt},
      {Json(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account_key_of(c.doc), c.key) << write_compact(c.doc);
}

TEST(AccountKey, KeyTests) {
  struct Case {
    const char* text;
    bool any_case;
    bool lower;
  };
  for (const Case& c : std::initializer_list<Case>{{"00FF00ff00ff00ff", true, false},
                                                   {"00ff00ff00ff00ff", true, true},
                                                   {"00ff00ff00ff00f", false, false},
                                                   {"00ff00ff00ff00ff0", false, false},
                                                   {"00ff00ff00ff00fg", false, false},
                                                   {"../../etc/passwd", false, false},
                                                   {"", false, false}}) {
    EXPECT_EQ(is_account_key(c.text), c.any_case) << c.text;
    EXPECT_EQ(is_lower_account_key(c.text), c.lower) << c.text;
  }
}

}  // namespace
}  // namespace qz::core
