// The updater's check, install and background round with the network and
// the restart replaced by fakes, on a private copy of a "binary" in a
// temporary folder; signatures are made by the minisign tool.

#include "src/updater/updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/text.h"
#include "src/updater/config.h"
#include "src/updater/install.h"
#include "src/updater/leftovers.h"
#include "src/updater/minisign.h"
#include "tests/support/fake_clock.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_server.h"

namespace qz::app::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names and contents of a folder's entries.
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = slurp(e.path());
  return out;
}

// Names of a folder's entries (without reading them: some are FIFOs).
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The running binaries an install kept beside `exe` (under names it made).
std::vector<fs::path> kept_binaries(const fs::path& exe) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(exe.parent_path()))
    if (is_kept_binary_name(exe, e.path().filename().string())) out.push_back(e.path());
  return out;
}

// A fresh "running binary" for the next install: the kept ones go.
void reset_binary(const fs::path& exe) {
  for (const auto& kept : kept_binaries(exe)) fs::remove(kept);
  std::ofstream(exe, std::ios::binary) << "old binary";
  ::chmod(exe.c_str(), 0750);
}

// The file a download leaves when its program is killed while writing it
// (kill -9): a child process starts one through the updater's own code and
// is killed in the middle. Answers the file's name.
std::string killed_download(const fs::path& exe) {
  const auto before = names(exe.parent_path());
  pid_t pid = ::fork();
  if (pid == 0) {
    auto staged = StagedBinary::create(exe);
    if (staged && staged->write(std::string(100'000, 'p'))) ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child could not start its download";
  std::vector<std::string> made;
  for (const auto& name : names(exe.parent_path()))
    if (!before.contains(name)) made.push_back(name);
  EXPECT_EQ(made.size(), 1u);
  return made.empty() ? std::string() : made[0];
}

// A folder nobody may write into, root included (an immutable folder for
// root, a read-only one for anyone else); undone at scope end.
class Unwritable {
 public:
  explicit Unwritable(fs::path folder) : folder_(std::move(folder)) {
    if (::geteuid() == 0)
      ok_ = test::run_process({"chattr", "+i", folder_.string()}, "").exit_code == 0;
    else
      ok_ = ::chmod(folder_.c_str(), 0555) == 0;
  }
  ~Unwritable() {
    if (::geteuid() == 0)
      test::run_process({"chattr", "-i", folder_.string()}, "");
    else
      ::chmod(folder_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  fs::path folder_;
  bool ok_ = false;
};

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_REQUIRE_TOOLS("minisign");
    key_ = test::make_signing_key(dir_.path(), "release");
    ASSERT_TRUE(key_);
    folder_ = dir_.path() / "bin";
    fs::create_directories(folder_);
    exe_ = folder_ / "quorvane";
    std::ofstream(exe_, std::ios::binary) << "old binary";
    ::chmod(exe_.c_str(), 0750);
    std::ofstream(dir_.path() / "release", std::ios::binary) << new_bytes_;
    serve("0.7.8", new_bytes_, *test::minisign_file(*key_, dir_.path() / "release", "version:0.7.8"));
  }

  void serve(const std::string& version, const std::string& bytes, const std::string& signature) {
    core::Json platform = {{"url", "https://updates.test/quorvane"}, {"signature", signature}};
    core::Json manifest = {{"version", version}, {"notes", "notes"}, {"platforms", {{"linux-x86_64", platform}}}};
    std::lock_guard lock(mutex_);
    bodies_["https://updates.test/latest.json"] = core::write_compact(manifest);
    bodies_["https://updates.test/quorvane"] = bytes;
  }

  // The updater over the fake network: each body is handed over in pieces of
  // `piece` bytes, the fake clock moving `per_piece` for each.
  std::unique_ptr<Updater> make(std::function<std::expected<void, std::string>()> restart_result = {}) {
    UpdaterDeps deps;
    deps.config = [this]() -> std::expected<UpdateConfig, std::string> {
      UpdateConfig c;
      c.manifest_url = "https://updates.test/latest.json";
      c.public_key = key_->public_line;
      return c;
    };
    deps.running_version = "0.7.7";
    deps.fetch = [this](const std::string& url, const FetchOptions& options, const OnPiece& on_piece,
                        const Sink& sink) -> std::expected<std::string, std::string> {
      std::string body;
      {
        std::unique_lock lock(mutex_);
        ++fetches_[url];
        accepts_[url] = options.accept;
        entered_.notify_all();
        gate_.wait(lock, [&] { return open_; });
        if (!bodies_.contains(url)) return std::unexpected(options.status_text + "404 Not Found");
        body = bodies_[url];
      }
      for (std::size_t at = 0; at < body.size(); at += piece_) {
        clock_.advance(per_piece_);
        std::string_view piece = std::string_view(body).substr(at, piece_);
        if (sink) {
          if (auto taken = sink(piece); !taken) return std::unexpected(taken.error());
        }
        if (on_piece) on_piece(piece.size(), announce_ ? std::optional(body.size()) : std::nullopt);
        if (on_sent) on_sent(url, at + piece.size());
      }
      return sink ? std::string() : body;
    };
    deps.emit = [this](const std::string& event, const core::Json& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({{"event", event}, {"payload", payload}, {"at", clock_.mono().time_since_epoch().count()}});
    };
    deps.clock = &clock_;
    deps.executable = [this] { return std::optional(exe_); };
    deps.arguments = [this] { return std::vector<std::string>{exe_.string(), "--minimized"}; };
    deps.leftover_record = dir_.path() / "data" / "update-leftover.json";
    deps.restart = [this, restart_result](const fs::path& exe, const std::vector<std::string>& args) {
      restarts_.push_back({exe.string(), args});
      return restart_result ? restart_result() : std::expected<void, std::string>{};
    };
    return std::make_unique<Updater>(std::move(deps));
  }

  int fetches(const std::string& url) {
    std::lock_guard lock(mutex_);
    return fetches_[url];
  }
  std::vector<core::Json> events(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<core::Json> out;
    for (const auto& e : events_)
      if (e["event"] == name) out.push_back(e);
    return out;
  }

  test::TempDir dir_;
  std::optional<test::SigningKey> key_;
  fs::path folder_, exe_;
  std::string new_bytes_ = std::string(50'000, 'n');
  test::FakeClock clock_;
  std::size_t piece_ = 1000;
  std::chrono::milliseconds per_piece_ = 30ms;
  bool announce_ = true;
  std::mutex mutex_;
  std::condition_variable gate_, entered_;
  bool open_ = true;
  std::map<std::string, std::string> bodies_, accepts_;
  std::map<std::string, int> fetches_;
  std::vector<core::Json> events_;
  std::vector<std::pair<std::string, std::vector<std::string>>> restarts_;
  // Called by the fake network after each piece it handed over.
  std::function<void(const std::string& url, std::size_t sent)> on_sent;
  const std::string manifest_url_ = "https://updates.test/latest.json", release_url_ = "https://updates.test/quorvane";
};

TEST_F(Install, ReplacesTheBinaryKeepsTheOldOneForTheNextStartAndRestartsWithTheSameArguments) {
  auto updater = make();
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ((*found)["available"], true);

  auto installed = updater->install();
  ASSERT_TRUE(installed) << installed.error();
  // The release the check found is installed without a second check.
  EXPECT_EQ(fetches(manifest_url_), 1);
  EXPECT_EQ(accepts_[release_url_], "application/octet-stream");
  EXPECT_EQ(slurp(exe_), new_bytes_);
  const auto kept = kept_binaries(exe_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(kept[0]), "old binary");
  struct stat st {};
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);     // the running binary's permissions
  EXPECT_EQ(listing(folder_).size(), 2u);  // no temporary or staged file is left
  ASSERT_EQ(restarts_.size(), 1u);
  EXPECT_EQ(restarts_[0].first, exe_.string());
  EXPECT_EQ(restarts_[0].second, (std::vector<std::string>{exe_.string(), "--minimized"}));

  // The next start removes the kept binary and nothing else, even files named like it.
  const std::map<std::string, std::string> others = {{"a.old", "x"},
                                                     {"quorvane.old", "x"},
                                                     {"quorvane.OLD", "x"},
                                                     {"quorvane.old.txt", "x"},
                                                     {".quorvane.old-abcdef", "x"}};
  for (const auto& [name, text] : others) std::ofstream(folder_ / name) << text;
  auto record = dir_.path() / "data" / "update-leftover.json";
  EXPECT_TRUE(remove_leftover(record, exe_));
  auto expected = others;
  expected["quorvane"] = new_bytes_;
  EXPECT_EQ(listing(folder_), expected);
  EXPECT_FALSE(fs::exists(record));
}

// Whatever the player keeps beside the program, under any name, an install
// neither writes over nor removes: not when it goes through, not when it is
// refused, not at the next start.
TEST_F(Install, ThePlayersOwnFilesBesideTheProgramSurviveEveryInstall) {
  const std::map<std::string, std::string> own = {{"quorvane.new", "the player's new"},
                                                  {"quorvane.old", "the player's old"}};
  for (const auto& [name, text] : own) std::ofstream(folder_ / name) << text;
  auto with_program = [&](const std::string& program) {
    auto files = own;
    files["quorvane"] = program;
    return files;
  };
  auto record = dir_.path() / "data" / "update-leftover.json";

  // Refused after the download (the new binary does not start): every file as it was.
  auto refused =
      make([]() -> std::expected<void, std::string> { return std::unexpected(std::string("exec failed")); })->install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "exec failed");
  EXPECT_EQ(listing(folder_), with_program("old binary"));
  EXPECT_FALSE(fs::exists(record));

  // Through: the program is replaced and the running one kept under a name of its own.
  ASSERT_TRUE(make()->install());
  auto kept = kept_binaries(exe_);
  ASSERT_EQ(kept.size(), 1u);
  auto expected = with_program(new_bytes_);
  expected[kept[0].filename().string()] = "old binary";
  EXPECT_EQ(listing(folder_), expected);

  // A second install before any start: the first one's kept binary goes, the player's files stay.
  serve("0.7.8", new_bytes_, *test::minisign_file(*key_, dir_.path() / "release", "version:0.7.8"));
  ASSERT_TRUE(make()->install());
  kept = kept_binaries(exe_);
  ASSERT_EQ(kept.size(), 1u);
  expected = with_program(new_bytes_);
  expected[kept[0].filename().string()] = new_bytes_;
  EXPECT_EQ(listing(folder_), expected);

  // The next start removes the kept one only.
  EXPECT_TRUE(remove_leftover(record, exe_));
  EXPECT_EQ(listing(folder_), with_program(new_bytes_));

  // A noted binary replaced by another file of the same name since is someone else's: it stays.
  ASSERT_TRUE(make()->install());
  kept = kept_binaries(exe_);
  ASSERT_EQ(kept.size(), 1u);
  fs::remove(kept[0]);
  std::ofstream(kept[0]) << "another file";
  EXPECT_FALSE(remove_leftover(record, exe_));
  EXPECT_EQ(slurp(kept[0]), "another file");
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(Install, WithoutANewerReleaseThereIsNothingToInstall) {
  serve("0.7.7", new_bytes_, "unused");
  auto updater = make();
  auto none = updater->check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, (core::Json{{"available", false}, {"current", "0.7.7"}}));
  auto refused = updater->install();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "обновлений нет");
  EXPECT_EQ(fetches(release_url_), 0);
  EXPECT_TRUE(events("update-progress").empty());
}

TEST_F(Install, ProgressIsSentAtMostEveryHundredMillisecondsAndTheLastOneAlways) {
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "with a length" : "without a length");
    announce_ = announce;
    events_.clear();
    reset_binary(exe_);
    ASSERT_TRUE(make()->install());
    auto progress = events("update-progress");
    // 50 pieces 30 ms apart: one event per 100 ms (four pieces) and the last.
    ASSERT_EQ(progress.size(), 14u);
    for (std::size_t i = 1; i < progress.size(); ++i) {
      auto gap = progress[i]["at"].get<std::int64_t>() - progress[i - 1]["at"].get<std::int64_t>();
      if (i + 1 < progress.size()) {
        EXPECT_GE(gap, std::chrono::nanoseconds(100ms).count());
      }
      EXPECT_GT(progress[i]["payload"]["got"], progress[i - 1]["payload"]["got"]);
    }
    EXPECT_EQ(progress.back()["payload"],
              (core::Json{{"got", 50'000}, {"total", announce ? core::Json(50'000) : core::Json(nullptr)}}));
  }
}

TEST_F(Install, ASecondInstallWhileOneRunsIsToldSo) {
  auto updater = make();
  {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  std::expected<void, std::string> first;
  std::thread running([&] { first = updater->install(); });
  {
    std::unique_lock lock(mutex_);
    entered_.wait(lock, [&] { return fetches_[manifest_url_] > 0; });
  }
  auto second = updater->install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "обновление уже устанавливается");
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  gate_.notify_all();
  running.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_FALSE(updater->installing());
  EXPECT_EQ(restarts_.size(), 1u);
}

TEST_F(Install, AnyFailureLeavesTheFolderAsItWas) {
  const auto before = listing(folder_);
  std::string signed_older = *test::minisign_file(*key_, dir_.path() / "release", "version:0.7.6");
  std::string good = *test::minisign_file(*key_, dir_.path() / "release", "version:0.7.8");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    bool downloads = true;
  };
  std::optional<Unwritable> locked;
  bool fail_restart = false;
  const Case cases[] = {
      {"unwritable folder", [&] { locked.emplace(folder_); }, "cannot write to the program's folder", false},
      {"altered download", [&] { serve("0.7.8", new_bytes_ + "x", good); }, "does not match the download"},
      {"signed older version", [&] { serve("0.7.8", new_bytes_, signed_older); }, "signed as version 0.7.6", false},
      {"release missing", [&] { bodies_.erase(release_url_); }, "Download request failed with status: 404 Not Found"},
      {"restart fails", [&] { fail_restart = true; }, "exec failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("0.7.8", new_bytes_, good);
    fail_restart = false;
    c.arrange();
    if (locked && !locked->ok()) GTEST_SKIP() << "this file system cannot make a folder unwritable for root";
    int downloads = fetches(release_url_);
    auto updater = make([&]() -> std::expected<void, std::string> {
      if (fail_restart) return std::unexpected(std::string("exec failed"));
      return {};
    });
    auto r = updater->install();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_EQ(fetches(release_url_) > downloads, c.downloads);
    locked.reset();
    EXPECT_EQ(listing(folder_), before);
    // The failed release is no longer pending: the next install checks again.
    int checks = fetches(manifest_url_);
    (void)updater->install();
    EXPECT_EQ(fetches(manifest_url_), checks + 1);
    reset_binary(exe_);
  }
}

TEST_F(Install, AReleaseThatCouldNeverInstallIsNotOffered) {
  auto other_key = test::make_signing_key(dir_.path(), "other");
  ASSERT_TRUE(other_key);
  const fs::path release = dir_.path() / "release";
  const std::string good = *test::minisign_file(*key_, release, "version:0.7.8");
  // The trusted comment changed after signing: it still names 0.7.8, but its
  // global signature no longer covers it.
  std::string unsigned_comment = good;
  const std::string comment = "trusted comment: version:0.7.8";
  ASSERT_NE(unsigned_comment.find(comment), std::string::npos) << good;
  unsigned_comment.insert(unsigned_comment.find(comment) + comment.size(), "\tchannel:beta");
  const std::string mine = key_id_text(parse_public_key(key_->public_line)->key_id);
  const std::string theirs = key_id_text(parse_public_key(other_key->public_line)->key_id);
  struct Case {
    const char* name;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"another key", *test::minisign_file(*other_key, release, "version:0.7.8"),
       "release signed with another key (key id " + theirs + ", expected " + mine + ")"},
      {"unsigned trusted comment", unsigned_comment,
       "release signature's trusted comment does not match its signature"},
      {"another version signed", *test::minisign_file(*key_, release, "version:0.7.9"),
       "the release is signed as version 0.7.9, not as the offered 0.7.8"},
      {"no version signed", *test::minisign_file(*key_, release, "timestamp:1700000000"), "names no version"},
      {"not a signature", "sig", "release signature is not a minisign signature"},
  };
  const auto before = listing(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    serve("0.7.8", new_bytes_, c.signature);
    auto updater = make();
    auto checked = updater->check();
    ASSERT_FALSE(checked) << *checked;
    EXPECT_EQ(checked.error().find("update manifest: "), 0u) << checked.error();
    EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
    // The background round tells the pages nothing, and the install
    // refuses it the same way, all before any download.
    EXPECT_EQ(updater->checker_tick(), CHECK_PERIOD);
    EXPECT_TRUE(events("update-available").empty());
    auto installed = updater->install();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    EXPECT_EQ(fetches(release_url_), 0);
    EXPECT_EQ(listing(folder_), before);
  }
  // Key ids are always told with their 16 digits.
  EXPECT_EQ(mine.size(), 16u);
  EXPECT_EQ(theirs.size(), 16u);

  // A release found before the key was changed is refused the same way,
  // before its download.
  serve("0.7.8", new_bytes_, good);
  auto updater = make();
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error();
  key_ = other_key;
  auto changed = updater->install();
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().find("release signed with another key (key id " + mine + ", expected " + theirs + ")"),
            std::string::npos)
      << changed.error();
  EXPECT_EQ(fetches(release_url_), 0);
  EXPECT_EQ(listing(folder_), before);
}

TEST_F(Install, TheDownloadGoesToItsFileAsItArrivesWithEitherSignature) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    reset_binary(exe_);
    serve("0.7.8", new_bytes_, *test::minisign_file(*key_, dir_.path() / "release", "version:0.7.8", legacy));
    // After each piece the network handed over: the bytes already in the
    // folder, in the one private file being written.
    std::vector<std::pair<std::size_t, std::uintmax_t>> staged;
    on_sent = [&](const std::string& url, std::size_t sent) {
      if (url != release_url_) return;
      std::uintmax_t held = 0;
      int files = 0;
      for (const auto& e : fs::directory_iterator(folder_)) {
        if (!e.path().filename().string().starts_with(".quorvane.new-")) continue;
        ++files;
        held = fs::file_size(e.path());
        EXPECT_EQ(fs::status(e.path()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
      }
      EXPECT_EQ(files, 1);
      staged.emplace_back(sent, held);
    };
    auto installed = make()->install();
    on_sent = nullptr;
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(staged.size(), 50u);
    for (const auto& [sent, held] : staged) EXPECT_EQ(held, sent);
    EXPECT_EQ(slurp(exe_), new_bytes_);
    EXPECT_EQ(listing(folder_).size(), 2u);
  }
}

TEST_F(Install, AKilledDownloadIsRemovedAtTheNextStartAndBeforeTheNextOneButOneBeingWrittenIsKept) {
  // What the clean-up must leave: other names, another program's, a folder,
  // a link and a FIFO named like a download, and (for root) another user's.
  std::ofstream(folder_ / "target") << "the link's target";
  for (const char* name : {".quorvane.new-abc12", ".quorvane.new-abcdefg", ".quorvane.new-ab.def", ".other.new-abcdef",
                           "quorvane.new-abcdef"})
    std::ofstream(folder_ / name) << "not a download";
  fs::create_directory(folder_ / ".quorvane.new-folder");
  fs::create_symlink(folder_ / "target", folder_ / ".quorvane.new-link01");
  ASSERT_EQ(::mkfifo((folder_ / ".quorvane.new-fifo01").c_str(), 0600), 0);
  if (::geteuid() == 0) {
    std::ofstream(folder_ / ".quorvane.new-theirs") << "another user's";
    ASSERT_EQ(::chown((folder_ / ".quorvane.new-theirs").c_str(), 4242, 4242), 0);
  }
  const auto others = names(folder_);

  // One being written by this program, which is still running.
  auto created = StagedBinary::create(exe_);
  ASSERT_TRUE(created) << created.error();
  std::optional<StagedBinary> live(std::move(*created));
  ASSERT_TRUE(live->write("being written"));
  std::string live_name;
  for (const auto& name : names(folder_))
    if (!others.contains(name)) live_name = name;
  ASSERT_FALSE(live_name.empty());

  // At start.
  const std::string stale = killed_download(exe_);
  ASSERT_TRUE(fs::exists(folder_ / stale));
  EXPECT_EQ(remove_stale_downloads(exe_), 1u);
  auto expected = others;
  expected.insert(live_name);
  EXPECT_EQ(names(folder_), expected);

  // Before the next download.
  killed_download(exe_);
  auto installed = make()->install();
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(kept_binaries(exe_).size(), 1u);
  expected.insert(kept_binaries(exe_)[0].filename().string());
  EXPECT_EQ(names(folder_), expected);
  EXPECT_EQ(slurp(folder_ / "target"), "the link's target");

  live.reset();  // a download that ends removes its own file
  expected.erase(live_name);
  EXPECT_EQ(names(folder_), expected);
}

TEST_F(Install, TextsOfTheManifestAndTheSignatureAreCutShortInAnError) {
  const std::string huge(900'000, 'a');
  std::string cyrillic;
  for (int i = 0; i < 450'000; ++i) cyrillic += "я";
  const std::string manifest_url = manifest_url_;
  auto manifest = [&](const core::Json& version, const std::string& signature, const core::Json& date) {
    core::Json platform = {{"url", release_url_}, {"signature", signature}};
    return core::write_compact(
        core::Json{{"version", version}, {"pub_date", date}, {"platforms", {{"linux-x86_64", platform}}}});
  };
  const std::string good = *test::minisign_file(*key_, dir_.path() / "release", "version:0.7.8");
  const std::string long_comment =
      *test::minisign_file(*key_, dir_.path() / "release", "note:" + std::string(900, 'c'));
  // The first 80 characters and a mark of the cut.
  auto cut = [](const std::string& text) { return std::string(core::take_code_points(text, 80)) + "…"; };
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      // An odd byte in front: a cut at a byte count would split a letter.
      {"a version that is not one", manifest("x" + cyrillic, good, nullptr),
       "update manifest: version \"" + cut("x" + cyrillic) + "\" is not a semantic version"},
      // Versions are at most 256 characters long.
      {"a version the signature does not name", manifest("0.7.8-" + huge.substr(0, 250), good, nullptr),
       "update manifest: the release is signed as version 0.7.8, not as the offered " +
           cut("0.7.8-" + huge.substr(0, 250))},
      {"a date that is not one", manifest("0.7.8", good, huge),
       "update manifest: pub_date \"" + cut(huge) + "\" is not an RFC 3339 time"},
      {"a long trusted comment", manifest("0.7.8", long_comment, nullptr),
       "update manifest: the release signature names no version (trusted comment \"" +
           cut("note:" + std::string(900, 'c')) + "\")"},
      {"a long member name twice", "{\"" + huge + "\":1,\"" + huge + "\":2}",
       "update manifest: not valid JSON (" + cut("duplicate key \"" + huge) + " at line 1, column 900007)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex_);
      bodies_[manifest_url] = c.body;
    }
    auto checked = make()->check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
    EXPECT_TRUE(core::is_valid_utf8(checked.error()));
  }
}

TEST_F(Install, TheBackgroundRoundTellsThePagesOnlyOfANewerReleaseAndWaitsSixHours) {
  auto updater = make();
  EXPECT_EQ(updater->checker_tick(), 21'600'000ms);
  auto told = events("update-available");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["payload"]["version"], "0.7.8");
  EXPECT_EQ(told[0]["payload"]["notes"], "notes");
  EXPECT_EQ(told[0]["payload"]["date"], nullptr);
  // Found by the background round, installed without another check.
  ASSERT_TRUE(updater->install());
  EXPECT_EQ(fetches(manifest_url_), 1);

  events_.clear();
  serve("0.7.7", new_bytes_, "unused");
  EXPECT_EQ(updater->checker_tick(), 21'600'000ms);
  bodies_.erase(manifest_url_);  // a failed check is dropped and waits as long
  EXPECT_EQ(updater->checker_tick(), 21'600'000ms);
  EXPECT_TRUE(events("update-available").empty());
  EXPECT_EQ(FIRST_CHECK_DELAY, 10'000ms);
}

}  // namespace
}  // namespace qz::app::updater

namespace qz::app::updater {
namespace {

TEST(UpdateSettings, DefaultToTheMakersSiteWithoutAKeyAndRefuseAFileTheyCannotRead) {
  test::TempDir dir;
  auto file = dir.path() / "update.json";
  auto none = load_update_config(file);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->manifest_url, "https://quorvane.app/zive-da/app/latest.json");
  EXPECT_EQ(none->public_key, "");
  EXPECT_FALSE(none->ca_file);
  // Without a key a check reaches no network at all.
  UpdaterDeps deps;
  deps.config = [&] { return load_update_config(file); };
  deps.running_version = "0.7.7";
  deps.fetch = [](const std::string&, const FetchOptions&, const OnPiece&,
                  const Sink&) -> std::expected<std::string, std::string> {
    ADD_FAILURE() << "fetched without a key";
    return std::unexpected(std::string("no"));
  };
  auto refused = Updater(std::move(deps)).check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NOT_SET_UP_TEXT);

  std::ofstream(file)
      << R"({"manifest_url": "https://127.0.0.1:8443/latest.json", "public_key": "RWQ", "ca_file": "/x.pem"})";
  auto set = load_update_config(file);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->manifest_url, "https://127.0.0.1:8443/latest.json");
  EXPECT_EQ(set->public_key, "RWQ");
  EXPECT_EQ(set->ca_file, fs::path("/x.pem"));

  for (const std::string& bad : {std::string("{"), std::string(R"({"public_key": 5})"), std::string("[]"),
                                 R"({"ca_file": ")" + std::string(70'000, 'x') + "\"}"}) {
    std::ofstream(file, std::ios::trunc) << bad;
    auto r = load_update_config(file);
    ASSERT_FALSE(r) << bad.substr(0, 40);
    EXPECT_TRUE(r.error().starts_with("update settings " + file.string())) << r.error();
    EXPECT_TRUE(fs::exists(file));  // the user's file stays as it is
  }
}

}  // namespace
}  // namespace qz::app::updater
