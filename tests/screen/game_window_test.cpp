#include "src/screen/game_window.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop_sim.h"
#include "tests/support/fake_clock.h"

namespace qz::app::screen {
namespace {

using platform::ProcessEntry;
using platform::TopWindow;
using platform::sim::SimDesktop;
using platform::sim::SimWindow;

SimWindow window(WindowHandle h, std::uint32_t pid, bool visible, std::string cls,
                 ClientRect client = {10, 20, 1280, 720}) {
  SimWindow w;
  w.top = TopWindow{h, pid, visible, std::move(cls)};
  w.client = client;
  w.frame[0] = 4;   // left
  w.frame[1] = 4;   // right
  w.frame[2] = 30;  // title bar
  w.frame[3] = 4;   // bottom
  return w;
}

TEST(GameWindow, ThreeShapesAndTheirJson) {
  SimDesktop d;
  d.set_processes({{100, {"bash"}}});
  EXPECT_EQ(
      core::write_compact(serialize_game_window(find_game_window(d))),
      R"j({"running":false,"pid":0,"hwnd":0,"client":{"x":0,"y":0,"w":0,"h":0},"foreground":false,"minimized":false})j");

  // Starting: a process but no visible window yet.
  d.set_processes({{100, {"bash"}}, {4321, {"Raid.exe", "Raid.exe"}}});
  d.set_windows({window(9, 4321, false, "UnityWndClass")});
  EXPECT_EQ(
      core::write_compact(serialize_game_window(find_game_window(d))),
      R"j({"running":true,"pid":4321,"hwnd":0,"client":{"x":0,"y":0,"w":0,"h":0},"foreground":false,"minimized":false})j");

  auto w = window(9, 4321, true, "UnityWndClass");
  w.minimized = true;
  d.set_windows({w});
  d.set_foreground(9);
  EXPECT_EQ(
      core::write_compact(serialize_game_window(find_game_window(d))),
      R"j({"running":true,"pid":4321,"hwnd":9,"client":{"x":10,"y":20,"w":1280,"h":720},"foreground":true,"minimized":true})j");

  // A client area that cannot be read is all zero; the rest stands.
  w.client_readable = false;
  w.minimized = false;
  d.set_windows({w});
  d.set_foreground(0);
  auto g = find_game_window(d);
  EXPECT_EQ(g.hwnd, 9u);
  EXPECT_EQ(g.client, ClientRect{});
  EXPECT_FALSE(g.foreground);
}

TEST(GameWindow, ProcessNamesCompareWithoutAsciiCase) {
  struct Case {
    std::vector<ProcessEntry> processes;
    std::uint32_t pid;
  } cases[] = {
      {{{7, {"RAID.EXE"}}}, 7},
      // Wine's short name differs; argv[0]'s last component (split on '\') matches.
      {{{7, {"wine64-preload", "raid.exe"}}}, 7},
      {{{7, {"Raid.exe2"}}, {8, {"Raid.ex"}}}, 0},
      // The first in pid order wins.
      {{{3, {"raid.exe"}}, {5, {"Raid.exe"}}}, 3},
      // Only ASCII letters fold: a Cyrillic "а" is another letter.
      {{{7, {"R\xD0\xB0id.exe"}}}, 0},
      // A dead process (a zombie) keeps its name but is passed over,
      // wherever it stands; alone, it is no game at all.
      {{{3, {"Raid.exe"}, false}, {5, {"Raid.exe"}}}, 5},
      {{{3, {"Raid.exe"}}, {5, {"Raid.exe"}, false}}, 3},
      {{{3, {"Raid.exe"}, false}}, 0},
  };
  for (const auto& c : cases) {
    SimDesktop d;
    d.set_processes(c.processes);
    EXPECT_EQ(find_game_window(d).pid, c.pid);
  }
  SimDesktop d;
  d.set_processes({{3, {"explorer.exe"}}, {5, {"Steam.EXE"}}});
  const std::string_view names[] = {"steam.exe", "explorer.exe"};
  auto found = find_process_by_name(d, names);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, 3u);
  EXPECT_EQ(found->second, "explorer.exe");
}

TEST(GameWindow, AZombieNamedLikeTheGameDoesNotHideTheLiveGamesWindow) {
  SimDesktop d;
  // The zombie has the lower pid and, as a dead process, no window.
  d.set_processes({{40, {"Raid.exe"}, false}, {41, {"Raid.exe"}}});
  d.set_windows({window(9, 41, true, "UnityWndClass")});
  auto g = find_game_window(d);
  EXPECT_TRUE(g.running);
  EXPECT_EQ(g.pid, 41u);
  EXPECT_EQ(g.hwnd, 9u);
  EXPECT_EQ(g.client, (ClientRect{10, 20, 1280, 720}));
}

TEST(GameWindow, UnityWindowWinsWhereverItStandsElseFirstVisible) {
  std::vector<TopWindow> windows = {
      {1, 50, true, "Splash"},         {2, 99, true, "UnityWndClass"},  // another process
      {3, 50, false, "UnityWndClass"},                                  // not visible
      {4, 50, true, "Launcher"},       {5, 50, true, "UnityWndClass"},
  };
  EXPECT_EQ(pick_game_window(windows, 50), 5u);
  windows.pop_back();
  EXPECT_EQ(pick_game_window(windows, 50), 1u);  // the fallback: first visible of the process
  // The class compares exactly.
  windows.push_back({6, 50, true, "unitywndclass"});
  EXPECT_EQ(pick_game_window(windows, 50), 1u);
  EXPECT_EQ(pick_game_window(windows, 51), std::nullopt);
}

TEST(GameWindow, FitChecksTheSizeBeforeAnything) {
  struct Case {
    std::int64_t w, h;
    bool refused;
  } cases[] = {{799, 600, true},  {3841, 600, true},   {1000, 499, true},  {1000, 2401, true},
               {800, 500, false}, {3840, 2400, false}, {1920, 1080, false}};
  for (const auto& c : cases) {
    auto refusal = check_fit_size(c.w, c.h);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.w << "x" << c.h;
    if (refusal) {
      EXPECT_EQ(core::write_compact(*refusal), R"j({"ok":false,"error":"недопустимый размер"})j");
    }
  }
}

TEST(GameWindow, FitResizesWithTheFrameAndReportsTheGrantedSize) {
  SimDesktop d;
  d.set_processes({{4321, {"Raid.exe"}}});
  int slept = 0;
  auto sleep = [&](std::chrono::milliseconds ms) { slept += static_cast<int>(ms.count()); };

  d.set_windows({window(9, 4321, true, "UnityWndClass")});
  EXPECT_EQ(core::write_compact(fit_game_window(d, 1680, 1050, sleep)),
            R"j({"ok":true,"w":1680,"h":1050,"error":null})j");
  // The frame (4 + 4 across, 30 + 4 down) comes on top of the wanted size.
  ASSERT_EQ(d.resizes().size(), 1u);
  EXPECT_EQ(d.resizes()[0], std::pair(1688, 1084));
  EXPECT_EQ(slept, 300);

  // A screen too small (or a maximised window): the granted size, not ok.
  auto small = window(9, 4321, true, "UnityWndClass");
  small.max_w = 1600;
  small.max_h = 860;
  d.set_windows({small});
  EXPECT_EQ(
      core::write_compact(fit_game_window(d, 1920, 1200, sleep)),
      R"j({"ok":false,"w":1600,"h":860,"error":"окно не принимает такой размер (экран меньше или окно развёрнуто)"})j");

  d.set_resize_error("BadValue (integer parameter out of range for operation) (0x00000002)");
  EXPECT_EQ(core::write_compact(fit_game_window(d, 1280, 800, sleep)),
            R"j({"ok":false,"error":"BadValue (integer parameter out of range for operation) (0x00000002)"})j");
  d.set_resize_error(std::nullopt);

  auto minimised = window(9, 4321, true, "UnityWndClass");
  minimised.minimized = true;
  d.set_windows({minimised});
  auto before = d.resizes().size();
  EXPECT_EQ(core::write_compact(fit_game_window(d, 1280, 800, sleep)),
            R"j({"ok":false,"error":"окно игры свёрнуто"})j");
  EXPECT_EQ(d.resizes().size(), before);  // untouched

  auto unreadable = window(9, 4321, true, "UnityWndClass");
  unreadable.client_readable = false;
  d.set_windows({unreadable});
  EXPECT_EQ(core::write_compact(fit_game_window(d, 1280, 800, sleep)),
            R"j({"ok":false,"error":"окно игры недоступно"})j");

  d.set_windows({window(9, 4321, false, "UnityWndClass")});
  EXPECT_EQ(core::write_compact(fit_game_window(d, 1280, 800, sleep)), R"j({"ok":false,"error":"игра не запущена"})j");
  d.set_processes({});
  EXPECT_EQ(core::write_compact(fit_game_window(d, 1280, 800, sleep)), R"j({"ok":false,"error":"игра не запущена"})j");
}

TEST(GameWindow, OwnProcessWindow) {
  SimDesktop d;
  d.set_windows({window(5, d.own_pid(), true, "quorvane"), window(6, 4321, true, "UnityWndClass")});
  EXPECT_TRUE(is_own_process_window(d, 5));
  EXPECT_FALSE(is_own_process_window(d, 6));
  EXPECT_FALSE(is_own_process_window(d, 0));
}

// The follower of the game, five looks a second as the overlay loop makes them.
struct Follow {
  std::shared_ptr<SimDesktop> d = std::make_shared<SimDesktop>();
  test::FakeClock clock;
  GameWindowFinder finder{d, clock};
  static constexpr std::chrono::milliseconds TICK{200};
  static constexpr auto PERIOD = GameWindowFinder::SEARCH_PERIOD;
  GameWindow look(std::chrono::milliseconds after = TICK) {
    clock.advance(after);
    return finder.find();
  }
};

TEST(GameWindowFinder, WalksTheProcessesOnlyWhileNoGameIsKnownAtMostOncePerPeriod) {
  Follow f;
  f.d->set_processes({{100, {"bash"}}});
  EXPECT_EQ(f.look(), GameWindow{});
  EXPECT_EQ(f.d->process_walks(), 1);

  // The game starts: not seen before the period is over, and not walked for.
  f.d->set_processes({{100, {"bash"}}, {4321, {"Raid.exe"}, true, 777}});
  f.d->set_windows({window(9, 4321, true, "UnityWndClass")});
  EXPECT_EQ(f.look(f.PERIOD - std::chrono::milliseconds(1)), GameWindow{});
  EXPECT_EQ(f.d->process_walks(), 1);
  GameWindow g = f.look(std::chrono::milliseconds(1));
  EXPECT_EQ(g, find_game_window(*f.d));
  EXPECT_EQ(g.pid, 4321u);
  EXPECT_EQ(g.hwnd, 9u);
  const int walks = f.d->process_walks(), lists = f.d->window_walks();

  // While it runs (a minute of looks) neither the processes nor the
  // windows are walked, yet every look tells the window's state now.
  auto moved = window(9, 4321, true, "UnityWndClass", {300, 40, 1600, 900});
  for (int i = 0; i < 300; ++i) {
    if (i == 100) f.d->set_foreground(9);
    if (i == 150) f.d->set_windows({moved});
    if (i == 200) {
      moved.minimized = true;
      f.d->set_windows({moved});
    }
    g = f.look();
  }
  EXPECT_EQ(f.d->process_walks(), walks);
  EXPECT_EQ(f.d->window_walks(), lists);
  EXPECT_EQ(g, find_game_window(*f.d));
  EXPECT_TRUE(g.foreground);
  EXPECT_TRUE(g.minimized);
  EXPECT_EQ(g.client, (ClientRect{300, 40, 1600, 900}));
}

TEST(GameWindowFinder, LetsGoOfAGameThatIsGoneAtTheNextLook) {
  struct Case {
    const char* name;
    std::vector<ProcessEntry> then;
    std::uint32_t pid;  // the game found at the next look, 0 for none
  } cases[] = {
      {"ended", {{100, {"bash"}}}, 0},
      {"a zombie now, beside another game", {{4321, {"Raid.exe"}, false, 777}, {5000, {"Raid.exe"}, true, 900}}, 5000},
      {"its pid now runs another program", {{4321, {"bash"}, true, 777}}, 0},
      {"its pid given to a new game", {{4321, {"Raid.exe"}, true, 950}}, 4321},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Follow f;
    f.d->set_processes({{4321, {"Raid.exe"}, true, 777}});
    f.d->set_windows({window(9, 4321, true, "UnityWndClass"), window(11, 5000, true, "UnityWndClass")});
    ASSERT_EQ(f.look().hwnd, 9u);
    const int lists = f.d->window_walks();
    f.d->set_processes(c.then);
    // At once, not a period later: the known game is checked at every look.
    const GameWindow g = f.look();
    EXPECT_EQ(g.pid, c.pid);
    EXPECT_EQ(g.running, c.pid != 0);
    EXPECT_EQ(g.hwnd, c.pid == 5000 ? 11u : c.pid == 4321 ? 9u : 0u);
    EXPECT_EQ(f.d->process_walks(), 2);
    // A new game's windows are listed afresh.
    EXPECT_EQ(f.d->window_walks(), lists + (c.pid != 0 ? 1 : 0));
  }
}

TEST(GameWindowFinder, FollowsItsWindowAloneAndLooksForABetterOneEachPeriod) {
  Follow f;
  f.d->set_processes({{4321, {"Raid.exe"}, true, 777}});
  auto splash = window(1, 4321, true, "Splash");
  auto unity = window(2, 4321, true, "UnityWndClass");
  f.d->set_windows({splash});
  EXPECT_EQ(f.look().hwnd, 1u);
  EXPECT_EQ(f.d->window_walks(), 1);

  // A window of another class stands in until the next listing finds the
  // Unity window, a period later.
  f.d->set_windows({splash, unity});
  for (auto t = f.TICK; t < f.PERIOD; t += f.TICK) EXPECT_EQ(f.look().hwnd, 1u);
  EXPECT_EQ(f.d->window_walks(), 1);
  EXPECT_EQ(f.look().hwnd, 2u);
  EXPECT_EQ(f.d->window_walks(), 2);
  // The Unity window is the answer for as long as it stays.
  for (int i = 0; i < 50; ++i) f.look();
  EXPECT_EQ(f.d->window_walks(), 2);

  // Hidden: the windows are listed again at once.
  unity.top.visible = false;
  f.d->set_windows({splash, unity});
  EXPECT_EQ(f.look().hwnd, 1u);
  EXPECT_EQ(f.d->window_walks(), 3);
  // No visible window at all (the game is loading): listed at every look.
  f.d->set_windows({});
  for (int i = 0; i < 3; ++i) {
    const GameWindow g = f.look();
    EXPECT_TRUE(g.running);
    EXPECT_EQ(g.hwnd, 0u);
  }
  EXPECT_EQ(f.d->window_walks(), 6);
  EXPECT_EQ(f.d->process_walks(), 1);
}

}  // namespace
}  // namespace qz::app::screen
