#include "src/shell/settings.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/notices.h"
#include "core/store.h"
#include "src/shell/window_state.h"
#include "tests/shell/call_args.h"
#include "tests/shell/fakes.h"
#include "tests/shell/python_oracle.h"
#include "tests/support/files.h"
#include "tests/support/hostile_files.h"
#include "tests/support/thread_state.h"
#include "tests/support/write_faults.h"

namespace qz::app::shell {
namespace {

using namespace testing;
namespace fs = std::filesystem;

TEST(SettingsFile, ByteExactAgainstPython) {
  qz::test::TempDir dir;
  const Settings values[] = {
      Settings{},
      Settings{false, true, "en", 1.25, 1.0, false},
      Settings{true, false, "Ёжик \"q\" \\ \t", 1.2500005, 1.5, true},
      Settings{true, true, "", 1e16, 1e-5, true},
      Settings{false, false, "de", 0.1, std::nullopt, true},
      Settings{true, false, "ru", 3.0, 2.5e-7, false},
  };
  for (const auto& s : values) {
    SCOPED_TRACE(s.lang);
    Json input = Json::array(
        {s.close_to_tray, s.quiet, s.lang, s.scale, s.optscale ? Json(*s.optscale) : Json(nullptr), s.live});
    auto expected = python_output(dir.path(),
                                  "keys = ['close_to_tray', 'quiet', 'lang', 'scale', 'optscale', 'live']\n"
                                  "d = dict(zip(keys, v))\n"
                                  "for k in ('scale',):\n  d[k] = float(d[k])\n"
                                  "if d['optscale'] is not None: d['optscale'] = float(d['optscale'])\n"
                                  "sys.stdout.write(json.dumps(d, indent=2, ensure_ascii=False))\n",
                                  input);
    ASSERT_TRUE(expected);
    EXPECT_EQ(settings_text(s), *expected);
    EXPECT_EQ(parse_settings(settings_text(s)), s);
  }
}

TEST(SettingsFile, ReadingRules) {
  Settings defaults;
  auto with = [](auto change) {
    Settings s;
    change(s);
    return std::optional<Settings>(s);
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<Settings> expected;
  };
  const Case cases[] = {
      {"empty object", "{}", defaults},
      {"only lang de", R"({"lang":"de"})", with([](Settings& s) { s.lang = "de"; })},
      {"unknown keys ignored", R"({"zoom":3,"quiet":true,"x":{"y":[]}})", with([](Settings& s) { s.quiet = true; })},
      {"quiet as text", R"({"quiet":"yes"})", std::nullopt},
      {"close_to_tray as number", R"({"close_to_tray":1})", std::nullopt},
      {"lang null", R"({"lang":null})", std::nullopt},
      {"scale null", R"({"scale":null})", std::nullopt},
      {"scale as text", R"({"scale":"1.25"})", std::nullopt},
      {"integer scale", R"({"scale":2})", with([](Settings& s) { s.scale = 2.0; })},
      {"any number kept", R"({"scale":1e300,"optscale":-4})", with([](Settings& s) {
         s.scale = 1e300;
         s.optscale = -4.0;
       })},
      {"optscale null", R"({"optscale":null})", defaults},
      {"duplicate key", R"({"quiet":true,"quiet":false})", std::nullopt},
      {"array of six", R"([false,true,"en",1.5,null,false])", Settings{false, true, "en", 1.5, std::nullopt, false}},
      {"array of five", R"([false,true,"en",1.5,null])", std::nullopt},
      {"array of seven", R"([false,true,"en",1.5,null,false,1])", std::nullopt},
      {"array wrong type", R"([false,true,"en","1.5",null,false])", std::nullopt},
      {"whitespace after", "{\"live\":false}\n\t ", with([](Settings& s) { s.live = false; })},
      {"garbage after", R"({"live":false} x)", std::nullopt},
      {"two documents", "{}{}", std::nullopt},
      {"not an object", "true", std::nullopt},
      {"empty file", "", std::nullopt},
      {"truncated", R"({"lang":"en")", std::nullopt},
      {"byte order mark", "\xEF\xBB\xBF{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_settings(c.text), c.expected);
  }
}

TEST(SettingsStore, MissingDamagedAndCachedFiles) {
  qz::test::TempDir dir;
  fs::path file = dir.path() / "cfg" / "settings.json";
  {
    SettingsStore store(file);
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_FALSE(fs::exists(file));  // defaults are never written by reading
  }
  {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"quiet":"yes","lang":"en"})";
    SettingsStore store(file);
    EXPECT_EQ(store.load(), Settings{});
    // The hand-edited file is kept beside at once; the defaults are not written.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_file(fs::path(file.string() + ".bad")), R"({"quiet":"yes","lang":"en"})");
    Settings s;
    s.live = false;
    ASSERT_TRUE(store.save(s));
    EXPECT_EQ(read_file(fs::path(file.string() + ".bad")), R"({"quiet":"yes","lang":"en"})");
    EXPECT_EQ(read_file(file), settings_text(s));
    EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tmp")));
  }
  {
    std::ofstream(file, std::ios::trunc) << R"({"lang":"en"})";
    SettingsStore store(file);
    EXPECT_EQ(store.load().lang, "en");
    // A hand edit while the program runs is not seen until the next start.
    std::ofstream(file, std::ios::trunc) << R"({"lang":"de"})";
    EXPECT_EQ(store.load().lang, "en");
  }
  {
    // Larger than settings can be: refused unread and kept aside.
    std::ofstream(file, std::ios::trunc) << R"({"lang":"en"})";
    fs::resize_file(file, SETTINGS_MAX_BYTES + 1);
    SettingsStore store(file);
    EXPECT_EQ(store.load(), Settings{});
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(store.save(Settings{}));
    fs::path aside;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      if (fs::file_size(e.path()) == SETTINGS_MAX_BYTES + 1) aside = e.path();
    EXPECT_TRUE(aside.filename().string().starts_with("settings.json.bad")) << aside;
    EXPECT_EQ(read_file(file), settings_text(Settings{}));
  }
  {
    SettingsStore none(std::nullopt);
    EXPECT_EQ(none.load(), Settings{});
    EXPECT_EQ(none.save(Settings{}), std::unexpected(std::string("нет папки настроек")));
  }
}

// A save that cannot finish keeps the old file whole, and a reader that had
// it open keeps seeing the old bytes even when the save succeeds.
TEST(SettingsStore, FailedSavesKeepTheOldFile) {
  Settings old_settings;
  old_settings.lang = "en";
  const std::string old_bytes = settings_text(old_settings);
  Settings changed;
  changed.live = false;
  for (const qz::test::SaveFault& fault : qz::test::kSaveFaults) {
    SCOPED_TRACE(fault.name);
    qz::test::TempDir dir;
    fs::path file = dir.path() / "settings.json";
    ASSERT_TRUE(qz::test::write_file(file, old_bytes));
    SettingsStore store(file);
    ASSERT_EQ(store.load(), old_settings);
    qz::test::PlantedSaveFault planted(fault, file);
    ASSERT_TRUE(planted.holding());
    auto r = planted.save([&] { return store.save(changed); });
    EXPECT_EQ(planted.held_bytes(), old_bytes);
    EXPECT_EQ(static_cast<bool>(r), !fault.fails);
    EXPECT_EQ(read_file(file), fault.fails ? old_bytes : settings_text(changed));
    EXPECT_EQ(store.load(), fault.fails ? old_settings : changed);
    EXPECT_FALSE(planted.temp_left());
  }
}

// A close pressed the moment the file says "quit" quits: from the write of
// the file until the store's copy holds what was written, whoever reads the
// settings waits for the save. The write is held open here once the new file
// is in place, and the main window is closed meanwhile.
TEST(SettingsStore, ACloseWhileTheFileIsWrittenFollowsTheNewFile) {
  qz::test::TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  std::mutex m;
  std::condition_variable changed;
  bool written = false, release = false;
  SettingsStore store(file, [&](const fs::path& path, std::string_view bytes) {
    auto done = core::write_file_atomic(path, bytes);
    std::unique_lock lock(m);
    written = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return done;
  });
  ASSERT_TRUE(store.load().close_to_tray);
  Settings quit;
  quit.close_to_tray = false;
  std::expected<void, std::string> saved;
  std::thread saver([&] { saved = store.save(quit); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return written; }));
  }
  ASSERT_EQ(parse_settings(read_file(file)), quit);

  FakeWindow window;
  FakeDesktop desktop;
  WindowGeometry geometry(std::nullopt);
  std::atomic<pid_t> closing{0};
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    closing = qz::test::this_thread_id();
    geometry.close_main_window(window, store, desktop);
    closed = true;
  });
  // The close is over (with what the settings said then), or waits for the
  // save's lock: either way the save may end now.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!closed && !qz::test::waiting_on_futex(closing) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(m);
    release = true;
  }
  changed.notify_all();
  saver.join();
  closer.join();
  EXPECT_TRUE(saved) << saved.error();
  EXPECT_EQ(desktop.exits, std::vector<int>{0});
  EXPECT_EQ(window.take(), std::vector<std::string>{});
}

TEST(SettingsStore, AppliedZoomKeepsSaneValuesOnly) {
  const std::pair<double, double> cases[] = {{1.0, 1.0},    {1.25, 1.25},  {0.25, 0.25},   {5.0, 5.0},
                                             {0.2499, 1.0}, {5.0001, 1.0}, {-1.0, 1.0},    {0.0, 1.0},
                                             {1e300, 1.0},  {NAN, 1.0},    {INFINITY, 1.0}};
  for (auto [stored, applied] : cases) EXPECT_EQ(applied_zoom(stored), applied) << stored;
}

struct SettingsBridge : Bridge {
  std::shared_ptr<FakeDesktop> desktop;
  std::shared_ptr<FakeAutostart> autostart;
  explicit SettingsBridge(std::shared_ptr<FakeDesktop> d = std::make_shared<FakeDesktop>(),
                          std::shared_ptr<FakeAutostart> a = std::make_shared<FakeAutostart>())
      : Bridge(ShellPorts{nullptr, d, a, nullptr}), desktop(d), autostart(a) {}
  fs::path file() const { return *folders().roaming / "settings.json"; }
};

TEST(SettingsCommands, GetAnswersStoredValuesAndTheLogonEntry) {
  SettingsBridge b;
  EXPECT_EQ(b.ask("settings_get"), ok(R"({"close_to_tray":true,"quiet":false,"lang":"ru","scale":1.0,)"
                                      R"("optscale":null,"live":true,"autostart":false})"));
  EXPECT_FALSE(fs::exists(b.file()));
  b.autostart->on = true;
  EXPECT_EQ(b.ask("settings_get"), ok(R"({"close_to_tray":true,"quiet":false,"lang":"ru","scale":1.0,)"
                                      R"("optscale":null,"live":true,"autostart":true})"));
  b.autostart->failure = "dbus gone";
  EXPECT_EQ(b.ask("settings_get"), ok(R"({"close_to_tray":true,"quiet":false,"lang":"ru","scale":1.0,)"
                                      R"("optscale":null,"live":true,"autostart":false})"));
}

TEST(SettingsCommands, SetChecksEachKeyAndSavesTheFile) {
  struct Case {
    const char* args;
    Reply reply;
  };
  const Case refused[] = {
      {R"({"key":"quiet","value":"true"})", err("bool")},
      {R"({"key":"close_to_tray","value":1})", err("bool")},
      {R"({"key":"live","value":null})", err("bool")},
      {R"({"key":"lang","value":1})", err("string")},
      {R"({"key":"lang","value":"EN"})", err("ru | en")},
      {R"({"key":"lang","value":"de"})", err("ru | en")},
      {R"({"key":"scale","value":"1.25"})", err("number")},
      {R"({"key":"scale","value":1.2})", err("1 | 1.25 | 1.5")},
      {R"({"key":"scale","value":1.251})", err("1 | 1.25 | 1.5")},
      {R"({"key":"optscale","value":2})", err("1 | 1.25 | 1.5")},
      {R"({"key":"optscale","value":null})", err("number")},
      {R"({"key":"Quiet","value":true})", err("unknown setting")},
      {R"({"key":"","value":true})", err("unknown setting")},
      {R"({"key":"quiet"})", err("command settings_set missing required key value")},
      {R"({"value":true})", err("command settings_set missing required key key")},
  };
  SettingsBridge b;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(b.ask("settings_set", j(c.args)), c.reply);
  }
  EXPECT_FALSE(fs::exists(b.file()));
  EXPECT_TRUE(b.events.take().empty());
  EXPECT_TRUE(b.desktop->trays.empty());

  // scale: optscale takes the previous scale once, then keeps it.
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"scale","value":1.25})")), ok("null"));
  EXPECT_EQ(b.ctx->settings.load().optscale, 1.0);
  EXPECT_EQ(b.ctx->settings.load().scale, 1.25);
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"scale","value":1.5})")), ok("null"));
  EXPECT_EQ(b.ctx->settings.load().optscale, 1.0);
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"scale","value":1.2500005})")), ok("null"));
  EXPECT_EQ(b.ctx->settings.load().scale, 1.2500005);
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"scale","value":1})")), ok("null"));
  EXPECT_TRUE(b.desktop->zooms.empty());  // scale never touches the site view

  // optscale: applied to the site view only while it exists.
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"optscale","value":1.5})")), ok("null"));
  EXPECT_TRUE(b.desktop->zooms.empty());
  b.desktop->views.insert("optimizer");
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"optscale","value":1.25})")), ok("null"));
  ASSERT_EQ(b.desktop->zooms.size(), 1u);
  EXPECT_EQ(b.desktop->zooms[0], std::make_pair(std::string("optimizer"), 1.25));

  // quiet: the event goes out; lang: the tray follows.
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"quiet","value":true})")), ok("null"));
  auto events = b.events.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "quiet");
  EXPECT_EQ(events[0].payload, Json(true));
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"lang","value":"en"})")), ok("null"));
  EXPECT_EQ(b.desktop->trays, std::vector<std::string>{"en"});
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"close_to_tray","value":false})")), ok("null"));
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"live","value":false})")), ok("null"));

  Settings expected{false, true, "en", 1.0, 1.25, false};
  EXPECT_EQ(b.ctx->settings.load(), expected);
  EXPECT_EQ(read_file(b.file()), settings_text(expected));

  // autostart: true enables, anything else disables; the file stays as it is.
  std::string before = read_file(b.file());
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"autostart","value":true})")), ok("null"));
  EXPECT_TRUE(b.autostart->on.load());
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"autostart","value":"true"})")), ok("null"));
  EXPECT_FALSE(b.autostart->on.load());
  b.autostart->failure = "no autostart folder";
  EXPECT_EQ(b.ask("settings_set", j(R"({"key":"autostart","value":true})")), err("no autostart folder"));
  EXPECT_EQ(read_file(b.file()), before);
}

TEST(SettingsCommands, FailedSaveChangesNothingAnywhere) {
  SettingsBridge b;
  b.desktop->views.insert("optimizer");
  // The roaming folder's place is taken by a file: no folder can be made.
  fs::create_directories(b.dir.path());
  std::ofstream(*b.folders().roaming) << "x";
  for (const char* args :
       {R"({"key":"quiet","value":true})", R"({"key":"lang","value":"en"})", R"({"key":"optscale","value":1.5})"}) {
    SCOPED_TRACE(args);
    auto reply = b.ask("settings_set", j(args));
    ASSERT_FALSE(reply);
    EXPECT_FALSE(reply.error().empty());
  }
  // The pages, the tray, the site view and the cache all keep the old values.
  EXPECT_EQ(b.ctx->settings.load(), Settings{});
  EXPECT_TRUE(b.events.take().empty());
  EXPECT_TRUE(b.desktop->trays.empty());
  EXPECT_TRUE(b.desktop->zooms.empty());

  Bridge none;
  none.ctx = std::make_unique<ShellContext>(core::Folders{}, none.events, ShellPorts{});
  auto table = build_command_table(*none.ctx);
  none.dispatcher = std::make_unique<Dispatcher>(AccessTable::standard(*table, {std::string(PAGE_ORIGIN)}, SITE_HOST),
                                                 table, *none.pool);
  EXPECT_EQ(none.ask("settings_set", j(R"({"key":"live","value":false})")), err("нет папки настроек"));
}

TEST(SettingsCommands, ADamagedFileThatIsGoneBeforeTheNextChangeDoesNotStopSaving) {
  for (bool folder_too : {false, true}) {
    SCOPED_TRACE(folder_too ? "folder removed" : "file removed");
    SettingsBridge b;
    fs::create_directories(b.file().parent_path());
    std::ofstream(b.file()) << R"({"quiet":"yes"})";
    // Read as damaged: the defaults, and the file kept beside.
    EXPECT_EQ(b.ask("settings_get"), ok(R"({"close_to_tray":true,"quiet":false,"lang":"ru","scale":1.0,)"
                                        R"("optscale":null,"live":true,"autostart":false})"));
    const fs::path bad(b.file().string() + ".bad");
    EXPECT_TRUE(fs::exists(bad));
    fs::remove_all(folder_too ? b.file().parent_path() : bad);

    EXPECT_EQ(b.ask("settings_set", j(R"({"key":"quiet","value":true})")), ok("null"));
    EXPECT_EQ(b.ask("settings_set", j(R"({"key":"lang","value":"en"})")), ok("null"));
    Settings expected;
    expected.quiet = true;
    expected.lang = "en";
    EXPECT_EQ(read_file(b.file()), settings_text(expected));
    EXPECT_EQ(b.ctx->settings.load(), expected);
    EXPECT_FALSE(fs::exists(fs::path(b.file().string() + ".bad")));
    EXPECT_EQ(b.events.take().size(), 1u);
    EXPECT_EQ(b.desktop->trays, std::vector<std::string>{"en"});

    // A file damaged again later is the program's own, written over as usual.
    std::ofstream(b.file(), std::ios::trunc) << "{";
    EXPECT_EQ(b.ask("settings_set", j(R"({"key":"live","value":false})")), ok("null"));
    EXPECT_FALSE(fs::exists(fs::path(b.file().string() + ".bad")));
  }
}

// Whatever stands in settings.json's place and cannot be read is never
// opened for good (a pipe never blocks, /dev/zero is never read), never
// written over: the defaults are used, the player is told once, the pages'
// start-up syncs reach the program's copy only, and the player's next change
// keeps it beside as settings.json.bad, as it was, before the new file is
// written; the notice then names the copy.
TEST(SettingsCommands, AFileThatCannotBeReadIsToldOnceAndKeptBesideAtThePlayersNextChange) {
  using qz::test::Hostile;
  std::mutex heard_mutex;
  std::vector<core::Notice> heard_list;
  (void)core::notices().listen([&](const core::Notice& n) {
    std::lock_guard lock(heard_mutex);
    heard_list.push_back(n);
  });
  auto heard = [&] {
    std::lock_guard lock(heard_mutex);
    return heard_list;
  };
  for (Hostile h : {Hostile::Fifo, Hostile::LinkToDevZero, Hostile::Folder}) {
    SCOPED_TRACE(qz::test::hostile_name(h));
    {
      std::lock_guard lock(heard_mutex);
      heard_list.clear();
    }
    SettingsBridge b;
    ASSERT_TRUE(qz::test::plant_hostile(b.file(), h));
    if (h == Hostile::Folder) {
      ASSERT_TRUE(qz::test::write_file(b.file() / "inside", "kept"));
    }
    const auto kind = fs::symlink_status(b.file()).type();
    const std::size_t before = core::notices().all().size();
    Reply got;
    ASSERT_TRUE(qz::test::ends_within([&] { got = b.ask("settings_get"); }, std::chrono::seconds(20), {b.file()}));
    EXPECT_EQ(got, ok(R"({"close_to_tray":true,"quiet":false,"lang":"ru","scale":1.0,)"
                      R"("optscale":null,"live":true,"autostart":false})"));
    // Read, nothing moved yet; told once.
    EXPECT_EQ(fs::symlink_status(b.file()).type(), kind);
    ASSERT_EQ(core::notices().all().size(), before + 1);
    const core::Notice told = core::notices().all().back();
    EXPECT_EQ(told.kind, core::NoticeKind::UnreadableLeft);
    EXPECT_EQ(told.path, b.file());
    EXPECT_TRUE(told.kept.empty());

    // A page's start-up syncs: the program's copy (and the tray) follow the
    // page, the file stays as it is.
    const fs::path bad(b.file().string() + ".bad");
    for (const char* sync :
         {R"({"key":"optscale","value":1,"sync":true})", R"({"key":"lang","value":"en","sync":true})"}) {
      ASSERT_TRUE(
          qz::test::ends_within([&] { got = b.ask("settings_set", j(sync)); }, std::chrono::seconds(20), {b.file()}));
      EXPECT_EQ(got, ok("null"));
    }
    EXPECT_EQ(fs::symlink_status(b.file()).type(), kind);
    EXPECT_EQ(fs::symlink_status(bad).type(), fs::file_type::not_found);
    EXPECT_EQ(b.ctx->settings.load().lang, "en");
    EXPECT_EQ(b.desktop->trays, std::vector<std::string>{"en"});
    ASSERT_EQ(heard().size(), 1u);

    for (const char* change : {R"({"key":"quiet","value":true})", R"({"key":"lang","value":"en"})"}) {
      ASSERT_TRUE(
          qz::test::ends_within([&] { got = b.ask("settings_set", j(change)); }, std::chrono::seconds(20), {b.file()}));
      EXPECT_EQ(got, ok("null"));
    }
    Settings expected;
    expected.quiet = true;
    expected.lang = "en";
    expected.optscale = 1.0;
    EXPECT_EQ(read_file(b.file()), settings_text(expected));
    EXPECT_EQ(fs::symlink_status(bad).type(), kind);
    if (h == Hostile::LinkToDevZero) {
      EXPECT_EQ(fs::read_symlink(bad), "/dev/zero");
    }
    if (h == Hostile::Folder) {
      EXPECT_EQ(read_file(bad / "inside"), "kept");
    }
    // Still the one notice, now naming the copy, and told so again.
    ASSERT_EQ(core::notices().all().size(), before + 1);
    EXPECT_EQ(core::notices().all().back().kept, bad);
    const auto told_now = heard();
    ASSERT_EQ(told_now.size(), 2u);
    EXPECT_EQ(told_now[1].id, told_now[0].id);
    EXPECT_EQ(told_now[1].kept, bad);
  }
  (void)core::notices().listen({});
}

TEST(SettingsCommands, ConcurrentChangesAllLand) {
  SettingsBridge b;
  std::vector<Pending> pending;
  for (int i = 0; i < 20; ++i) {
    pending.push_back(send(*b.dispatcher, make_call("settings_set", j(R"({"key":"quiet","value":true})"))));
    pending.push_back(send(*b.dispatcher, make_call("settings_set", j(R"({"key":"live","value":false})"))));
    pending.push_back(send(*b.dispatcher, make_call("settings_set", j(R"({"key":"lang","value":"en"})"))));
  }
  for (auto& p : pending) EXPECT_EQ(p.wait(), ok("null"));
  Settings expected;
  expected.quiet = true;
  expected.live = false;
  expected.lang = "en";
  EXPECT_EQ(b.ctx->settings.load(), expected);
  EXPECT_EQ(read_file(b.file()), settings_text(expected));
}

}  // namespace
}  // namespace qz::app::shell
