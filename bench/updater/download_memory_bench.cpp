// The updater's peak memory while a local HTTPS server streams more than the
// download cap (512 MiB) with no length, against a baseline of the same run:
// the same process fetching a small file. Each case runs in a child process
// of its own, whose peak resident size the kernel reports when it ends.
//
//   baseline     a 64 KiB download kept in memory
//   install      the updater's install of a release streamed past the cap
//                (the download goes to its file as it arrives)
//   in_memory    the same stream fetched into memory, as a download kept
//                whole would be (what the install must not do)
//
// Counters: peak_MiB (the child's peak), over_MiB (above the baseline's
// peak, measured beside it in the same iteration), and the load.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "bench/support/load_average.h"
#include "src/updater/updater.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_server.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::app::updater;

constexpr int STREAM_MIB = 600;  // more than the cap

struct World {
  qz::test::TempDir dir;
  std::unique_ptr<qz::test::HttpsServer> server;
  std::optional<qz::test::SigningKey> key;
  std::string signature;
  std::string error;
};

World& world() {
  static World* w = [] {
    auto* w = new World();
    w->server = qz::test::HttpsServer::start(w->dir.path());
    w->key = qz::test::make_signing_key(w->dir.path(), "bench");
    if (!w->server || !w->key) {
      w->error = "the local HTTPS server or minisign could not start";
      return w;
    }
    std::ofstream(w->server->www() / "small", std::ios::binary) << std::string(64 * 1024, 's');
    // A good signature for some release: the stream never matches it, and
    // the install stops at the cap before it would be checked.
    auto sig = qz::test::minisign_file(*w->key, w->server->www() / "small", "version:9.0.0");
    if (!sig) w->error = "minisign could not sign";
    w->signature = sig.value_or("");
    return w;
  }();
  return *w;
}

FetchOptions options() {
  FetchOptions o;
  o.ca_file = world().server->ca_file();
  o.max_bytes = UpdateConfig{}.max_download_bytes;
  o.status_text = std::string(DOWNLOAD_STATUS_TEXT);
  return o;
}

// Runs `work` in a child process; its peak resident size in MiB and the
// first line of what it answered.
struct Peak {
  double mib = -1;
  std::string outcome;
};

Peak in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = work();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  Peak peak;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) peak.outcome.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) peak.mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return peak;
}

std::string small_download() {
  auto body = fetch(world().server->base() + "/files/small", options());
  return body ? "got " + std::to_string(body->size()) + " bytes" : body.error();
}

std::string streamed_install() {
  fs::path folder = world().dir.path() / ("bin-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "quorvane", std::ios::binary) << "old binary";
  std::string stream_url = world().server->base() + "/stream/" + std::to_string(STREAM_MIB);
  qz::core::Json platform = {{"url", stream_url}, {"signature", world().signature}};
  std::string manifest = qz::core::write_compact(
      qz::core::Json{{"version", "9.0.0"}, {"platforms", {{std::string(platform_key()), platform}}}});
  std::ofstream(world().server->www() / "latest.json", std::ios::binary) << manifest;
  UpdaterDeps deps;
  deps.config = [] {
    UpdateConfig c;
    c.manifest_url = world().server->base() + "/files/latest.json";
    c.public_key = world().key->public_line;
    c.ca_file = world().server->ca_file();
    return std::expected<UpdateConfig, std::string>(c);
  };
  deps.running_version = "0.7.7";
  deps.executable = [folder] { return std::optional(folder / "quorvane"); };
  deps.restart = [](const fs::path&, const std::vector<std::string>&) { return std::expected<void, std::string>{}; };
  auto r = Updater(std::move(deps)).install();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return r ? std::string("installed") : r.error();
}

std::string kept_in_memory() {
  auto body = fetch(world().server->base() + "/stream/" + std::to_string(STREAM_MIB), options());
  return body ? "got " + std::to_string(body->size()) + " bytes" : body.error();
}

void run_case(benchmark::State& state, std::string (*work)()) {
  if (!world().error.empty()) {
    state.SkipWithError(world().error.c_str());
    return;
  }
  Peak base, peak;
  for (auto _ : state) {
    base = in_child(small_download);
    peak = in_child(work);
  }
  state.counters["peak_MiB"] = peak.mib;
  state.counters["baseline_MiB"] = base.mib;
  state.counters["over_MiB"] = peak.mib - base.mib;
  state.SetLabel(peak.outcome.substr(0, 60));
}

void BM_StreamedInstall(benchmark::State& state) { run_case(state, streamed_install); }
void BM_KeptInMemory(benchmark::State& state) { run_case(state, kept_in_memory); }

BENCHMARK(BM_StreamedInstall)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_KeptInMemory)->Iterations(1)->Repetitions(2)->Unit(benchmark::kSecond);

}  // namespace

QZ_BENCHMARK_MAIN()
