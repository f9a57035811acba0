// The updater against a local HTTPS server whose certificate authority is
// made for the test and trusted only through the updater's setting.

#include "src/updater/download.h"

#include <gtest/gtest.h>

#include <fstream>

#include "src/updater/updater.h"
#include "tests/support/require_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_server.h"

namespace qz::app::updater {
namespace {

namespace fs = std::filesystem;

class UpdateServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::missing_tools({"python3", "openssl", "minisign"}).empty()) return;
    dir_ = new test::TempDir();
    server_ = test::HttpsServer::start(dir_->path()).release();
    if (!server_) return;
    release_ = std::string(300'000, 'r');
    std::ofstream(server_->www() / "release", std::ios::binary) << release_;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
    server_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    QZ_REQUIRE_TOOLS("python3", "openssl", "minisign");
    if (!server_) QZ_CANNOT_RUN("the test HTTPS server did not start");
  }
  FetchOptions options() const {
    FetchOptions o;
    o.ca_file = server_->ca_file();
    o.max_bytes = 1 << 20;
    o.status_text = std::string(DOWNLOAD_STATUS_TEXT);
    return o;
  }
  std::string url(const std::string& path) const { return server_->base() + path; }

  static inline test::TempDir* dir_ = nullptr;
  static inline test::HttpsServer* server_ = nullptr;
  static inline std::string release_;
};

TEST_F(UpdateServer, ACheckFindsANewerReleaseAndOnlyANewerOne) {
  auto key = test::make_signing_key(dir_->path(), "check");
  ASSERT_TRUE(key);
  auto write_manifest = [&](const std::string& version) {
    auto signature = test::minisign_file(*key, server_->www() / "release", "version:" + version);
    ASSERT_TRUE(signature);
    core::Json platform = {{"url", url("/files/release")}, {"signature", *signature}};
    std::ofstream(server_->www() / "latest.json")
        << core::write_compact(core::Json{{"version", version},
                                          {"notes", "Новое: <script>x</script>"},
                                          {"pub_date", "2025-03-01T09:05:00Z"},
                                          {"platforms", {{"linux-x86_64", platform}}}});
  };
  UpdaterDeps deps;
  deps.config = [&]() -> std::expected<UpdateConfig, std::string> {
    UpdateConfig c;
    c.manifest_url = url("/files/latest.json");
    c.public_key = key->public_line;
    c.ca_file = server_->ca_file();
    return c;
  };
  deps.running_version = "0.7.7";
  Updater updater(std::move(deps));

  write_manifest("0.7.8");
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (core::Json{{"available", true},
                                {"version", "0.7.8"},
                                {"current", "0.7.7"},
                                {"notes", "Новое: <script>x</script>"},
                                {"date", "2025-03-01 9:05:00.0 +00:00:00"}}));
  EXPECT_NE(server_->requests().find("/files/latest.json\tapplication/json"), std::string::npos);

  for (const char* same_or_older : {"0.7.7", "0.7.7-rc.1", "0.6.99"}) {
    write_manifest(same_or_older);
    auto none = updater.check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, (core::Json{{"available", false}, {"current", "0.7.7"}})) << same_or_older;
  }
}

TEST_F(UpdateServer, ADownloadReportsItsPiecesAndTheAnnouncedTotal) {
  std::uint64_t got = 0;
  int pieces = 0;
  std::optional<std::uint64_t> total;
  auto opts = options();
  opts.accept = "application/octet-stream";
  auto body = fetch(url("/files/release?slow"), opts, [&](std::uint64_t piece, std::optional<std::uint64_t> t) {
    got += piece;
    ++pieces;
    total = t;
  });
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, release_);
  EXPECT_EQ(got, release_.size());
  EXPECT_EQ(total, release_.size());
  EXPECT_GE(pieces, 10);  // sent in 16 KiB pieces
  EXPECT_NE(server_->requests().find("/files/release\tapplication/octet-stream"), std::string::npos);

  // Without a length the total is unknown, and the whole body still arrives.
  total = 7;
  auto unsized =
      fetch(url("/nolength/release"), options(), [&](std::uint64_t, std::optional<std::uint64_t> t) { total = t; });
  ASSERT_TRUE(unsized) << unsized.error();
  EXPECT_EQ(unsized->size(), release_.size());
  EXPECT_EQ(total, std::nullopt);
}

TEST_F(UpdateServer, RefusalsSayWhatWentWrong) {
  auto small = options();
  small.max_bytes = 100'000;
  auto system_store = options();
  system_store.ca_file.reset();
  struct Case {
    std::string path;
    FetchOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"/files/missing", options(), "Download request failed with status: 404 Not Found"},
      {"/overlong/release", options(), "the server sent more than the 150000 bytes it announced"},
      {"/short/release", options(), "the download ended after 150000 of 300000 bytes"},
      {"/redirect-http/release", options(), "a redirect to an address that is not https was refused"},
      {"/redirect/4/release", options(), "too many redirects (more than 3)"},
      {"/files/release", small, "the download is larger than the limit of 100000 bytes"},
      {"/nolength/release", small, "the download is larger than the limit of 100000 bytes"},
      // The test's authority is not in the system's store.
      {"/files/release", system_store, "secure connection failed: "},
  };
  for (const auto& c : cases) {
    auto r = fetch(url(c.path), c.options);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.path << ": " << r.error();
  }
  // A body of exactly the limit is whole, announced or not; one byte less is refused.
  for (const char* path : {"/files/release", "/nolength/release"}) {
    auto exact = options();
    exact.max_bytes = release_.size();
    auto whole = fetch(url(path), exact);
    ASSERT_TRUE(whole) << path << ": " << whole.error();
    EXPECT_EQ(whole->size(), release_.size()) << path;
    exact.max_bytes = release_.size() - 1;
    auto over = fetch(url(path), exact);
    ASSERT_FALSE(over) << path;
    EXPECT_EQ(over.error(), "the download is larger than the limit of 299999 bytes") << path;
  }
  // Three redirects are followed.
  auto redirected = fetch(url("/redirect/3/release"), options());
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(redirected->size(), release_.size());
  // Plain http is refused before anything is sent.
  auto plain = fetch("http://127.0.0.1:1/files/release", options());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "only https addresses are allowed: http://127.0.0.1:1/files/release");
}

}  // namespace
}  // namespace qz::app::updater
