// The updater against a local HTTPS server whose certificate authority is
// made for the test and trusted only through the updater's setting.

#include "src/updater/download.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "core/exit_list.h"
#include "core/json.h"
#include "src/updater/checker.h"
#include "src/updater/install.h"
#include "src/updater/updater.h"
#include "tests/support/fake_clock.h"
#include "tests/support/hostile_files.h"
#include "tests/support/require_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_server.h"

namespace qz::app::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names and contents of a folder's entries.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

class UpdateServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::missing_tools({"python3", "openssl", "minisign"}).empty()) return;
    dir_ = new test::TempDir();
    server_ = test::HttpsServer::start(dir_->path()).release();
    if (!server_) return;
    release_ = std::string(300'000, 'r');
    std::ofstream(server_->www() / "release", std::ios::binary) << release_;
    small_ = std::string(100, 's');
    std::ofstream(server_->www() / "small", std::ios::binary) << small_;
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
  static inline std::string release_, small_;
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
      // Ended properly, and still short of the length it announced.
      {"/short-chunked/release", options(), "the download ended after 150000 of 300000 bytes"},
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

TEST_F(UpdateServer, TheTimeLimitAndTheLowestSpeedCutATransferThatTakesTooLong) {
  // The limits' clock moves only with the bytes received, as if they came
  // at `rate` bytes a second: the outcome does not depend on how busy the
  // machine is. "/trickle/" sends one byte at a time.
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t rate;  // bytes a second
    std::chrono::milliseconds time_limit;
    std::uint64_t min_speed;
    std::string error;             // empty: the whole body arrives
    std::uint64_t fast_start = 0;  // bytes that come first at 1 MB a second
  };
  const std::string too_slow = "the download was slower than the lowest speed of 1000 bytes a second over 5 seconds";
  const Case cases[] = {
      {"a trickle under a lowest speed", "/trickle/small", 1, 0ms, 1000, too_slow},
      {"steady, but below the lowest speed", "/files/release", 500, 0ms, 1000, too_slow},
      {"above the lowest speed over many windows", "/files/release", 4000, 0ms, 1000, ""},
      // Two thirds of the body at once, then a crawl: the crawl's own window
      // is below the lowest speed, though the whole transfer's average is not
      // for minutes yet.
      {"a fast start, then a crawl below the lowest speed", "/files/release", 500, 0ms, 1000, too_slow, 200'000},
      {"a trickle under a time limit", "/trickle/small", 1, 5s, 0,
       "the download took longer than the limit of 5 seconds"},
      {"fast, but past the time limit", "/files/release", 2000, 100s, 0,
       "the download took longer than the limit of 100 seconds"},
      {"within the time limit", "/files/release", 4000, 100s, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock clock;
    auto opts = options();
    opts.clock = &clock;
    opts.time_limit = c.time_limit;
    opts.min_bytes_per_second = c.min_speed;
    opts.speed_window = 5s;
    std::uint64_t got = 0;
    auto body = fetch(url(c.path), opts, [&](std::uint64_t piece, std::optional<std::uint64_t>) {
      const std::uint64_t rate = got < c.fast_start ? 1'000'000 : c.rate;
      got += piece;
      clock.advance(std::chrono::milliseconds(piece * 1000 / rate));
    });
    if (c.error.empty()) {
      ASSERT_TRUE(body) << body.error();
      EXPECT_EQ(*body, release_);
    } else {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error(), c.error);
      EXPECT_LT(got, c.path.ends_with("small") ? small_.size() : release_.size());  // cut on the way
    }
  }
}

// The updater's check and install against this server, with the given
// manifest's release address; the install's binary in a folder of its own.
class ServedUpdate : public UpdateServer {
 protected:
  void SetUp() override {
    UpdateServer::SetUp();
    if (IsSkipped()) return;
    key_ = test::make_signing_key(dir_->path(), "served");
    ASSERT_TRUE(key_);
    folder_ = work_.path() / "bin";
    fs::create_directories(folder_);
    exe_ = folder_ / "quorvane";
    std::ofstream(exe_, std::ios::binary) << "old binary";
  }
  // A manifest offering 0.7.8 at `release_path`, signed for the served file `signed_file`.
  void serve(const std::string& manifest_name, const std::string& release_path,
             const std::string& signed_file = "release") {
    auto signature = test::minisign_file(*key_, server_->www() / signed_file, "version:0.7.8");
    ASSERT_TRUE(signature);
    core::Json platform = {{"url", url(release_path)}, {"signature", *signature}};
    std::ofstream(server_->www() / manifest_name)
        << core::write_compact(core::Json{{"version", "0.7.8"}, {"platforms", {{"linux-x86_64", platform}}}});
  }
  std::unique_ptr<Updater> make(const std::string& manifest_path, std::function<void(UpdateConfig&)> adjust = {}) {
    UpdaterDeps deps;
    deps.config = [=, this]() -> std::expected<UpdateConfig, std::string> {
      UpdateConfig c;
      c.manifest_url = url(manifest_path);
      c.public_key = key_->public_line;
      c.ca_file = server_->ca_file();
      if (adjust) adjust(c);
      return c;
    };
    deps.running_version = "0.7.7";
    deps.executable = [this] { return std::optional(exe_); };
    deps.restart = [this](const fs::path&, const std::vector<std::string>&) -> std::expected<void, std::string> {
      ++restarts_;
      return {};
    };
    return std::make_unique<Updater>(std::move(deps));
  }

  test::TempDir work_;
  std::optional<test::SigningKey> key_;
  fs::path folder_, exe_;
  int restarts_ = 0;
};

TEST_F(ServedUpdate, ACheckFromATricklingServerEndsAtItsTimeLimit) {
  serve("slow-manifest.json", "/files/release");
  // The real clock: a limit short for the test, and a manifest that would
  // take some twenty seconds at the server's pace.
  auto updater = make("/trickle/slow-manifest.json", [](UpdateConfig& c) { c.manifest_time_limit = 1s; });
  auto checked = updater->check();
  ASSERT_FALSE(checked) << *checked;
  // Told in the manifest's own words, not a download's.
  EXPECT_EQ(checked.error(), "the update manifest did not arrive within the limit of 1 second");
  // The same manifest at once is fine.
  auto found = make("/files/slow-manifest.json", [](UpdateConfig& c) { c.manifest_time_limit = 1s; })->check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["version"], "0.7.8");
}

// The program's own limit for the manifest, with the settings read as the
// program reads them (no test limit): the check's clock moves a second with
// each byte of a trickling manifest, so the limit falls after some thirty of
// its bytes, whatever the machine's pace.
TEST_F(ServedUpdate, ACheckWithTheProgramsOwnSettingsEndsAtThirtySecondsOfItsClock) {
  serve("slow-manifest.json", "/files/release");
  const fs::path settings = work_.path() / "update.json";
  std::ofstream(settings) << core::write_compact(core::Json{{"manifest_url", url("/trickle/slow-manifest.json")},
                                                            {"public_key", key_->public_line},
                                                            {"ca_file", server_->ca_file().string()}});
  test::FakeClock clock;
  std::uint64_t got = 0;
  UpdaterDeps deps;
  deps.config = [&] { return load_update_config(settings); };
  deps.running_version = "0.7.7";
  deps.clock = &clock;
  deps.fetch = [&](const std::string& address, const FetchOptions& options, const OnPiece& on_piece, const Sink& sink) {
    return fetch(
        address, options,
        [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
          if (on_piece) on_piece(piece, total);
          got += piece;
          clock.advance(std::chrono::milliseconds(piece * 1000));
        },
        sink);
  };
  auto checked = Updater(std::move(deps)).check();
  ASSERT_FALSE(checked) << *checked;
  EXPECT_THAT(checked.error(), ::testing::HasSubstr("limit of 30 seconds"));
  EXPECT_GE(got, 30u);
  EXPECT_LT(got, 60u);  // cut on the way: the manifest is some four hundred bytes
}

TEST_F(ServedUpdate, AnInstallFromAServerThatMisbehavesIsRefusedAndLeavesNothingBehind) {
  // The player's own files beside the program, named as an update might name its own.
  std::ofstream(folder_ / "quorvane.new") << "the player's new";
  std::ofstream(folder_ / "quorvane.old") << "the player's old";
  struct Case {
    std::string release_path;
    std::function<void(UpdateConfig&)> adjust;
    std::string error;
    std::string signed_file = "release";
  };
  const Case cases[] = {
      // A trickle, on the real clock: short limits for the test.
      {"/trickle/small",
       [](UpdateConfig& c) {
         c.download_min_speed = 1000;
         c.download_speed_window = 1s;
       },
       "the download was slower than the lowest speed of 1000 bytes a second over 1 second", "small"},
      // No length announced: the cap counts what went to the file.
      {"/nolength/release", [](UpdateConfig& c) { c.max_download_bytes = 100'000; },
       "the download is larger than the limit of 100000 bytes"},
      {"/short-chunked/release", {}, "the download ended after 150000 of 300000 bytes"},
      {"/short/release", {}, "the download ended after 150000 of 300000 bytes"},
  };
  const auto before = folder_files(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release_path);
    serve("latest.json", c.release_path, c.signed_file);
    auto installed = make("/files/latest.json", c.adjust)->install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(folder_files(folder_), before);  // no partial download is left
    EXPECT_EQ(restarts_, 0);
  }
  // The same release, sent whole and without a length, installs.
  serve("latest.json", "/nolength/release");
  auto installed = make("/files/latest.json")->install();
  ASSERT_TRUE(installed) << installed.error();
  // The program replaced, the running one kept under a name of the install's
  // own, and the player's files as they were.
  auto files = folder_files(folder_);
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(files["quorvane"], release_);
  EXPECT_EQ(files["quorvane.new"], "the player's new");
  EXPECT_EQ(files["quorvane.old"], "the player's old");
  for (const auto& [name, text] : files) {
    if (name.starts_with(".")) {
      EXPECT_TRUE(is_kept_binary_name(exe_, name) && text == "old binary") << name;
    }
  }
}

// A server that takes connections and never says a word: it accepts each
// and holds it open, so a client's TLS greeting waits for an answer that
// never comes.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
  }
  ~SilentServer() {
    for (int fd : held_) ::close(fd);
    if (fd_ >= 0) ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool ok() const { return port_ != 0; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Takes the connections waiting, and answers how many came so far.
  std::size_t connections() {
    for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) held_.push_back(fd);
    return held_.size();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

template <typename Pred>
bool wait_until(Pred done, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  return done();
}

// An orderly exit never waits on the update server: the checker's stop ends
// its transfer at once, whether the server sends a byte now and then or
// takes the connection and never answers the TLS greeting, and the stores
// are written after it. The checks run on a fake clock, so no time limit of
// their own ever ends them: only the stop does.
TEST_F(ServedUpdate, AnOrderlyExitEndsTheChecksTransferAtOnceWhateverTheServerDoes) {
  SilentServer silent;
  ASSERT_TRUE(silent.ok());
  // A manifest that takes minutes at the trickle's byte every 50 ms.
  auto signature = test::minisign_file(*key_, server_->www() / "release", "version:0.7.8");
  ASSERT_TRUE(signature);
  std::ofstream(server_->www() / "long-manifest.json") << core::write_compact(
      core::Json{{"version", "0.7.8"},
                 {"notes", std::string(4000, 'n')},
                 {"platforms", {{"linux-x86_64", {{"url", url("/files/release")}, {"signature", *signature}}}}}});
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  struct Case {
    const char* name;
    std::string manifest_url;
    std::function<std::size_t()> arrived;  // requests (or connections) the server had so far
  };
  const Case cases[] = {
      {"a server that trickles", url("/trickle/long-manifest.json"),
       [&] { return count(server_->requests(), "/trickle/long-manifest.json"); }},
      {"a server that never answers", silent.base() + "/latest.json", [&] { return silent.connections(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeClock clock;

    // A transfer alone: a stop asked from another thread ends it, with its text.
    {
      FetchOptions options;
      options.ca_file = server_->ca_file();
      options.clock = &clock;
      std::stop_source stop;
      options.stop = stop.get_token();
      const std::size_t before = c.arrived();
      std::expected<std::string, std::string> got;
      std::thread asker([&] {
        wait_until([&] { return c.arrived() > before; });
        stop.request_stop();
      });
      EXPECT_TRUE(test::ends_within([&] { got = fetch(c.manifest_url, options); }, 10s));
      asker.join();
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), FETCH_STOPPED_TEXT);
    }

    // The program's checker, stopped by the exit list, with a store after it.
    UpdaterDeps deps;
    deps.config = [&]() -> std::expected<UpdateConfig, std::string> {
      UpdateConfig config;
      config.manifest_url = c.manifest_url;
      config.public_key = key_->public_line;
      config.ca_file = server_->ca_file();
      return config;
    };
    deps.running_version = "0.7.7";
    deps.clock = &clock;
    int offered = 0;
    deps.emit = [&](const std::string&, const core::Json&) { ++offered; };
    core::ExitList exits;
    UpdateChecker checker(std::make_shared<Updater>(std::move(deps)), exits, clock);
    bool checking_when_written = true;
    auto store = exits.add_store("a store", [&] { checking_when_written = checker.thread().running(); });
    const std::size_t before = c.arrived();
    checker.start(0ms);  // the round is due at once: the fake time never moves
    ASSERT_TRUE(wait_until([&] { return c.arrived() > before; }));
    std::size_t ran = 0;
    EXPECT_TRUE(test::ends_within([&] { ran = exits.run_exit(); }, 10s)) << "the exit waited for the server";
    EXPECT_EQ(ran, 2u);
    EXPECT_FALSE(checking_when_written) << "a store was written before the checker stopped";
    EXPECT_EQ(checker.thread().rounds(), 1u);
    EXPECT_EQ(offered, 0);
  }
}

}  // namespace
}  // namespace qz::app::updater
