// The overlay loop's own cost for the life of the program: the processor
// time of its thread per second of running, at its real period, with the
// game's window present (a stand-in "Raid.exe" window that is in front, so
// every tick sends the game's state) against the same loop with no game to
// find (the baseline of the same run). Both walk the machine's whole process
// list, as the real lookup does.
//
// Run on an X display (e.g. `xvfb-run -a build/bin/overlay_cpu [seconds]`,
// 60 seconds per case by default).

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows.h"
#include "src/overlay/overlay.h"
#include "tests/support/game_process.h"

extern char** environ;

namespace {

using namespace qz;
using namespace std::chrono_literals;

// The window and the pages as cheap as they get: only the loop's own work counts.
struct NoWindow final : app::overlay::OverlayWindow {
  bool exists() override { return true; }
  platform::WindowHandle handle() override { return 1; }
  void place(app::overlay::ClientRect) override {}
  void show() override {}
  void hide() override {}
  void set_region(std::vector<app::overlay::RegionRect>, std::function<void()>) override {}
};

struct CountingPort final : app::shell::EventPort {
  std::atomic<std::uint64_t> events{0};
  std::vector<std::string> labels() override { return {"main", "overlay"}; }
  bool deliver(std::string_view, std::string_view, const std::string&) override {
    ++events;
    return true;
  }
};

struct Result {
  double cpu_ms_per_s = 0;
  std::uint64_t ticks = 0;
  std::uint64_t events = 0;
};

Result measure(std::uint32_t game_pid, std::chrono::seconds length) {
  CountingPort port;
  app::shell::EventHub events(port);
  app::overlay::Overlay overlay(events);
  overlay.attach(std::make_shared<test::OnlyProcess>(game_pid), std::make_shared<NoWindow>());
  Result r;
  double cpu_s = 0;
  auto start = std::chrono::steady_clock::now();
  std::thread t([&] {
    timespec begin{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
    // The worker's rounds on this thread, so that its processor time is measured alone.
    app::overlay::OverlayThread loop(overlay);
    for (auto period = app::overlay::OverlayThread::PERIOD; std::chrono::steady_clock::now() - start < length;
         ++r.ticks) {
      std::this_thread::sleep_for(period);
      period = loop.round();
    }
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    cpu_s = static_cast<double>(end.tv_sec - begin.tv_sec) + static_cast<double>(end.tv_nsec - begin.tv_nsec) / 1e9;
  });
  t.join();
  double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu_ms_per_s = cpu_s * 1000 / wall_s;
  r.events = port.events;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::seconds length(argc > 1 ? std::atoi(argv[1]) : 60);
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no DISPLAY: run under xvfb-run\n");
    return 2;
  }
  std::string game = std::string(QZ_BIN_DIR) + "/overlay-stand-in-game";
  const char* game_argv[] = {game.c_str(), "100", "100", "1280", "720", nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, game.c_str(), &fa, nullptr, const_cast<char**>(game_argv), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", game.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&fa);
  std::this_thread::sleep_for(1s);  // its window is mapped and active

  Result present = measure(static_cast<std::uint32_t>(pid), length);
  Result none = measure(0, length);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("overlay loop, %lld s per case, %u processes on the machine\n", static_cast<long long>(length.count()),
              static_cast<unsigned>(platform::x11_window_system()->processes().size()));
  std::printf("game window present: %.3f ms CPU per s (%llu ticks, %llu events)\n", present.cpu_ms_per_s,
              static_cast<unsigned long long>(present.ticks), static_cast<unsigned long long>(present.events));
  std::printf("nothing to find:     %.3f ms CPU per s (%llu ticks, %llu events)\n", none.cpu_ms_per_s,
              static_cast<unsigned long long>(none.ticks), static_cast<unsigned long long>(none.events));
  std::printf("ratio present / nothing: %.2f   load average %.2f %.2f %.2f\n",
              none.cpu_ms_per_s > 0 ? present.cpu_ms_per_s / none.cpu_ms_per_s : 0.0, load[0], load[1], load[2]);
  return 0;
}
