// The account document's digests and the account read's texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/json.h"
#include "reader/account/account_id.h"
#include "reader/account/extract_texts.h"

namespace qz::reader {
namespace {

using core::Json;

TEST(AccountId, HashOfThePrefixedDecimalId) {
  // Expected values from sha256sum of the texts.
  struct Case {
    std::int64_t id;
    const char* hash;
  };
  const Case cases[] = {
      {0, "01750b2ef0ba61d848c8eee22e99cbda213d4c672f5e60424e55a892a6668439"},
      {-5, "ed1b2e417f4d6be433dcb56238580462379e88d0689085f92c60dbc5e89732d7"},
      {8812345678, "c79bf0d3ed81e437fd5e3d70b7b2bbbc280caad52438689029ea60184b83b9b0"},
      {std::numeric_limits<std::int64_t>::max(), "294d30125449be7c8928dfbdb087e8b72fc4b3c1abad0b7bdcc26b8c2c68879e"},
      {std::numeric_limits<std::int64_t>::min(), "d5b8188ac8860b71ede47ac67c20fa332918124b86d57e7fb313db3f773e34c0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hash_account_id(c.id), c.hash) << c.id;
}

Json sample_document() {
  return Json{
      {"format", "quorvane-account/v2"},
      {"meta",
       {{"game_version", "11.95.0"},
        {"build", "0123456789ab"},
        {"app_version", "zizu-dezadu/0.1.0"},
        {"extracted_at", 1765600000u},
        {"source", "app"},
        {"timings", {{"class_s", 1.5}, {"find_s", 2.0}, {"total_s", 2.5}}},
        {"warnings", Json::array({"w\u00e9"})}}},
      {"account",
       {{"id_hash", "x"}, {"power", 2}, {"resources", {{"energy", 1.0}, {"silver", 1e-05}, {"gems", 1e16}}}}},
      {"heroes", Json::array()},
      {"artifacts", Json::array({{{"id", 1}, {"main", nullptr}}})},
      {"relics", Json::array()},
  };
}

TEST(AccountFingerprint, DigestOfTheCanonicalDocumentWithoutVolatileMeta) {
  // From Python: sha256 of json.dumps(doc, sort_keys=True, separators=(',', ':'), ensure_ascii=True)
  // of the document without extracted_at, timings and fingerprint.
  const std::string python = "0b476166593560b1e849185976517aeecdf62168ea5dca0d4b8129fd5be10c4c";
  Json doc = sample_document();
  EXPECT_EQ(account_fingerprint(doc), python);

  doc["meta"]["fingerprint"] = account_fingerprint(doc);
  doc["meta"]["extracted_at"] = 1u;
  doc["meta"]["timings"]["total_s"] = 99.0;
  EXPECT_EQ(account_fingerprint(doc), python);

  // Member order does not matter.
  Json reordered = Json::object();
  for (const char* key : {"relics", "artifacts", "heroes", "account", "meta", "format"}) reordered[key] = doc[key];
  EXPECT_EQ(account_fingerprint(reordered), python);
}

TEST(AccountFingerprint, EverythingElseCounts) {
  const std::string base = account_fingerprint(sample_document());
  const std::function<void(Json&)> edits[] = {
      [](Json& d) { d["meta"]["warnings"].push_back("another"); },
      [](Json& d) { d["meta"]["build"] = "ba9876543210"; },
      [](Json& d) { d["meta"]["source"] = "site"; },
      [](Json& d) { d["format"] = "quorvane-account/v3"; },
      [](Json& d) { d["artifacts"][0]["id"] = 2; },
      [](Json& d) { d["account"]["resources"]["energy"] = 1; },  // an integer is not the float 1.0
  };
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    Json doc = sample_document();
    edits[i](doc);
    EXPECT_NE(account_fingerprint(doc), base) << "edit " << i;
  }
  // Not a document (or a meta that is no object): its canonical text is
  // hashed as it is. The digests are those of `sha256sum` over "[]" and
  // '{"meta":5}'.
  EXPECT_EQ(account_fingerprint(Json::array()), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  EXPECT_EQ(account_fingerprint(Json{{"meta", 5}}), "c4c18687b7a9ecdd0f0a7b754bc68c03cc134f810891eda374b376b6d853830c");
}

TEST(AccountTexts, ProgressTextPerStage) {
  const std::pair<ExtractProgress, const char*> cases[] = {
      {{ExtractProgress::Opening{}}, "Открываю игру (только чтение)…"},
      {{ExtractProgress::ClassScan{10, 100}}, "Ищу данные аккаунта…"},
      {{ExtractProgress::ObjectScan{100, 100}}, "Нахожу героев и шмот…"},
      {{ExtractProgress::Reading{}}, "Читаю героев, вещи, реликвии…"},
      {{ExtractProgress::Done{}}, "Готово"},
  };
  for (const auto& [stage, text] : cases) {
    std::string got;
    report_extract_progress([&got](std::string_view t) { got = t; }, stage);
    EXPECT_EQ(got, text);
  }
  report_extract_progress({}, ExtractProgress{ExtractProgress::Done{}});  // no callback: nothing happens
}

TEST(AccountTexts, FailureTextPerError) {
  const std::pair<ReaderError, const char*> cases[] = {
      {{ReaderError::NotRunning{}}, "Игра не запущена"},
      {{ReaderError::NotLoaded{}}, "Игра ещё загружается — дождитесь главного экрана"},
      {{ReaderError::UnknownBuild{{"0123456789ab"}}},
       "Игра обновилась: ждём обновления данных помощника (обычно 1–2 дня)"},
      {{ReaderError::Access{"OpenProcess(7) failed: Permission denied"}},
       "Не удалось прочитать аккаунт: OpenProcess(7) failed: Permission denied"},
      {{ReaderError::UserWrapperCount{0}},
       "Не удалось прочитать аккаунт: expected one UserWrapper, found 0 (not logged in yet?)"},
      {{ReaderError::Layout{"no UserWrapper.User"}}, "Не удалось прочитать аккаунт: layout pack: no UserWrapper.User"},
      {{ReaderError::Read{"i32 @ 0x30"}}, "Не удалось прочитать аккаунт: i32 @ 0x30"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(account_failure_text(error), text);
}

}  // namespace
}  // namespace qz::reader
