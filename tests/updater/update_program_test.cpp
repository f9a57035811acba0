// The self-update of the real program under a private X server: a private
// copy of the program in a temporary folder updates itself from a local
// HTTPS server to a signed release, restarts into it with the same
// arguments and keeps being the one instance.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "core/store.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"
#include "tests/updater/update_server.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";

// Waits for the update flag, installs, and reports what the install answered
// and the progress seen.
constexpr const char* INSTALL_SCRIPT = R"JS(
(async () => {
  const b = window.qzBridge;
  if (!b || b.label !== 'main') return;
  const report = (key, value) => b.invoke('probe_report', { key, value }).catch(() => {});
  b.listen('update-progress', (p) => report('progress', p));
  for (;;) {
    while (!(await b.invoke('probe_flag', { name: 'install' }).catch(() => false))) {
      await new Promise((r) => setTimeout(r, 100));
    }
    await b.invoke('probe_store_set', { value: 'changed just before the install' });
    try {
      await b.invoke('update_install');
      report('install', { ok: true });
    } catch (e) {
      report('install', { ok: false, error: String(e) });
    }
  }
})();
)JS";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> cmdline(pid_t pid) {
  std::vector<std::string> args;
  std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/cmdline"));
  std::string a;
  while (std::getline(in, a, '\0')) args.push_back(a);
  return args;
}

// The children of `pid` and whether each has ended unwaited (a zombie).
std::map<int, bool> children(pid_t pid) {
  std::map<int, bool> out;
  std::istringstream list(slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (int child; list >> child;) {
    std::string stat = slurp("/proc/" + std::to_string(child) + "/stat");
    std::size_t close = stat.rfind(')');
    out[child] = close != std::string::npos && stat.substr(close + 1, 3) == " Z ";
  }
  return out;
}

int count_reports(const fs::path& file, const std::string& key) {
  int n = 0;
  for (const auto& r : reports(file))
    if (r["key"] == key) ++n;
  return n;
}

std::map<std::string, std::uintmax_t> sizes(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = fs::file_size(e.path());
  return out;
}

class ProgramUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb", "python3", "openssl", "minisign", "chattr");
    display_ = VirtualDisplay::start();
    if (!display_) QZ_CANNOT_RUN("Xvfb could not start");
    server_ = HttpsServer::start(box_.root / "server");
    if (!server_) QZ_CANNOT_RUN("the test HTTPS server did not start");
    key_ = make_signing_key(box_.root, "release");
    ASSERT_TRUE(key_);

    // The private copy the program runs from, and the release: the same
    // program with a mark appended (trailing bytes do not change how it runs).
    app_ = box_.root / "app";
    fs::create_directories(app_);
    exe_ = app_ / "quorvane";
    fs::copy_file(PROBE, exe_);
    fs::path release = server_->www() / "quorvane";
    fs::copy_file(PROBE, release);
    std::ofstream(release, std::ios::binary | std::ios::app) << MARK;
    auto signature = minisign_file(*key_, release, "timestamp:1740819900\tversion:0.7.8");
    ASSERT_TRUE(signature);
    core::Json platform = {{"url", server_->base() + "/files/quorvane"}, {"signature", *signature}};
    core::Json manifest = {{"version", "0.7.8"},
                           {"notes", "Test release"},
                           {"pub_date", "2025-03-01T09:05:00Z"},
                           {"platforms", {{"linux-x86_64", platform}}}};
    ASSERT_TRUE(core::write_file_atomic(server_->www() / "latest.json", core::write_compact(manifest)));
    core::Json settings = {{"manifest_url", server_->base() + "/files/latest.json"},
                           {"public_key", key_->public_line},
                           {"ca_file", server_->ca_file().string()}};
    ASSERT_TRUE(
        core::write_file_atomic(box_.config / "app.quorvane.zeveru" / "update.json", core::write_compact(settings)));

    env_ = box_.env(*display_);
    flags_ = box_.root / "flags";
    fs::create_directories(flags_);
    store_ = box_.root / "probe-store.txt";
    env_.push_back("QZ_PROBE_PAGE=dev/probe.html?close-on-flag");
    env_.push_back(std::string("QZ_PROBE_SCRIPT=") + INSTALL_SCRIPT);
    env_.push_back("QZ_PROBE_FLAGS=" + flags_.string());
    env_.push_back("QZ_PROBE_STORE=" + store_.string());
  }
  void TearDown() override {
    for (pid_t p : started_) stop(p);
  }
  pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {exe_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, env_, box_.root / "program.log");
    started_.push_back(pid);
    return pid;
  }
  void raise_flag(const std::string& name) { std::ofstream(flags_ / name) << "1"; }
  std::string log() const { return slurp(box_.root / "program.log"); }

  static constexpr const char* MARK = "\nQZ-TEST-RELEASE-0.7.8\n";
  Sandbox box_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<HttpsServer> server_;
  std::optional<SigningKey> key_;
  fs::path app_, exe_, flags_, store_;
  std::vector<std::string> env_;
  std::vector<pid_t> started_;
};

TEST_F(ProgramUpdate, InstallsRestartsWithTheSameArgumentsAndStaysTheOneInstance) {
  // The player's own files beside the program, named as an update might name its own.
  std::ofstream(app_ / "quorvane.new") << "the player's new";
  std::ofstream(app_ / "quorvane.old") << "the player's old";
  const std::vector<std::string> args = {"--minimized", "an argument with spaces"};
  pid_t pid = start(args);
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  auto helpers = children(pid);  // the web views' helper processes
  EXPECT_FALSE(helpers.empty());
  raise_flag("install");

  // The same process turns into the new binary, started afresh.
  ASSERT_TRUE(eventually([&] { return count_reports(box_.reports, "main:loaded") == 2; }, 120s)) << log();
  EXPECT_EQ(slurp(exe_).ends_with(MARK), true);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), exe_);
  std::vector<std::string> expected = {exe_.string()};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(cmdline(pid), expected);
  // The store changed just before the install was written before the restart.
  EXPECT_EQ(slurp(store_), "changed just before the install");
  // Progress reached the pages, the last event with the whole length.
  auto progress = wait_report(box_.reports, "progress");
  ASSERT_TRUE(progress);
  std::vector<core::Json> seen;
  for (const auto& r : reports(box_.reports))
    if (r["key"] == "progress") seen.push_back(r["value"]);
  EXPECT_EQ(seen.back()["got"], fs::file_size(exe_));
  EXPECT_EQ(seen.back()["total"], fs::file_size(exe_));
  // The new start removed the old binary (kept under a name of the
  // install's own), and only that: the player's files are as they were.
  EXPECT_TRUE(eventually([&] { return sizes(app_).size() == 3; }, 30s)) << sizes(app_).size();
  EXPECT_TRUE(sizes(app_).contains("quorvane"));
  EXPECT_EQ(slurp(app_ / "quorvane.new"), "the player's new");
  EXPECT_EQ(slurp(app_ / "quorvane.old"), "the player's old");
  // The old image's helper processes end and are waited for: none stays a zombie.
  EXPECT_TRUE(eventually(
      [&] {
        auto now = children(pid);
        for (const auto& [child, zombie] : now)
          if (zombie || helpers.contains(child)) return false;
        return !now.empty();
      },
      60s));

  // The new process holds the single-instance guard: a later start hands over.
  pid_t second = spawn({exe_.string()}, env_, box_.root / "second.log");
  EXPECT_EQ(wait_exit(second, 60s), 0) << slurp(box_.root / "second.log");
  EXPECT_FALSE(wait_exit(pid, 0ms));                     // still running
  EXPECT_EQ(count_reports(box_.reports, "install"), 0);  // the first install never answered: it restarted
}

TEST_F(ProgramUpdate, AFolderTheProgramCannotWriteChangesNothing) {
  pid_t pid = start({});
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  auto before = sizes(app_);
  {
    // Root writes anywhere but into an immutable folder; a file system
    // without the flag cannot show this here.
    if (run_process({"chattr", "+i", app_.string()}, "").exit_code != 0)
      GTEST_SKIP() << "this file system cannot make a folder immutable";
    raise_flag("install");
    auto answer = wait_report(box_.reports, "install", 120s);
    run_process({"chattr", "-i", app_.string()}, "");
    ASSERT_TRUE(answer) << log();
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_TRUE(
        (*answer)["error"].get<std::string>().starts_with("cannot write to the program's folder " + app_.string()))
        << *answer;
  }
  EXPECT_EQ(sizes(app_), before);
  EXPECT_EQ(slurp(exe_), slurp(PROBE));
  EXPECT_EQ(count_reports(box_.reports, "main:loaded"), 1);
  EXPECT_FALSE(wait_exit(pid, 0ms));
  // Nothing was downloaded.
  EXPECT_EQ(server_->requests().find("/files/quorvane"), std::string::npos);
}

}  // namespace
}  // namespace qz::test
