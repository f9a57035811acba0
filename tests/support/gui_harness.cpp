#include "tests/support/gui_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qz::test {

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 posix_spawn_file_actions_t* actions) {
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start() {
  auto d = std::unique_ptr<VirtualDisplay>(new VirtualDisplay());
  if (d->name().empty()) return nullptr;
  return d;
}

Sandbox::Sandbox() : root(dir.path()) {
  home = root / "home";
  data = root / "data";
  config = root / "config";
  runtime = root / "run";
  reports = root / "reports.jsonl";
  for (const auto& p : {home, data, config, runtime}) std::filesystem::create_directories(p);
  ::chmod(runtime.c_str(), 0700);
}

std::filesystem::path Sandbox::settings_file() const { return config / "app.quorvane.zeveru" / "settings.json"; }
std::filesystem::path Sandbox::window_file() const { return config / "app.quorvane.zeveru" / "window.json"; }

std::vector<std::string> Sandbox::env(const VirtualDisplay& display) const { return env(display.name()); }

std::vector<std::string> Sandbox::env(const std::string& display) const {
  std::vector<std::string> env = {
      "DISPLAY=" + display,
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + data.string(),
      "XDG_CONFIG_HOME=" + config.string(),
      "XDG_CACHE_HOME=" + (root / "cache").string(),
      "XDG_RUNTIME_DIR=" + runtime.string(),
      "QZ_PROBE_OUT=" + reports.string(),
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
      "LANG=C.UTF-8",
      // The GUI libraries keep caches for the process's life; only real
      // faults matter here.
      "ASAN_OPTIONS=detect_leaks=0",
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  if (const char* ub = std::getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + ub);
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::optional<std::filesystem::path>& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = output ? output->string() : "/dev/null";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = spawn_with(argv, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return std::nullopt;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  // The program's orderly exit, and the teardown of a large sanitized
  // process, take seconds on a busy machine: a caller that looks at the
  // program's files or lock next must find it gone.
  ::kill(pid, SIGTERM);
  if (!wait_exit(pid, 30s)) {
    ::kill(pid, SIGKILL);
    wait_exit(pid, 60s);
  }
}

std::string run_output(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  char templ[] = "/tmp/qz-gui-out-XXXXXX";
  int fd = ::mkstemp(templ);
  if (fd < 0) return {};
  ::close(fd);
  pid_t pid = spawn(argv, env, std::filesystem::path(templ));
  // Long enough for a busy machine; a command that never ends is killed.
  if (!wait_exit(pid, 60s)) stop(pid);
  std::ifstream in(templ);
  std::stringstream ss;
  ss << in.rdbuf();
  ::unlink(templ);
  return ss.str();
}

std::vector<core::Json> reports(const std::filesystem::path& file) {
  std::vector<core::Json> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto j = core::parse_json(line)) out.push_back(*j);
  }
  return out;
}

std::optional<core::Json> wait_report(const std::filesystem::path& file, const std::string& key,
                                      std::chrono::milliseconds timeout) {
  std::optional<core::Json> found;
  eventually(
      [&] {
        for (const auto& r : reports(file)) {
          if (r.is_object() && r.value("key", "") == key) {
            found = r["value"];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::vector<std::string> visible_windows(const std::vector<std::string>& env, const std::string& title) {
  std::string out = run_output({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, env);
  std::vector<std::string> ids;
  std::istringstream in(out);
  std::string id;
  while (in >> id) {
    if (!id.empty() && std::isdigit(static_cast<unsigned char>(id[0]))) ids.push_back(id);
  }
  return ids;
}

}  // namespace qz::test
