#pragma once
// The work behind the commands that other subsystems own. Each subsystem
// implements its interface; until it is built, its placeholder stands in and
// refuses every call with a Russian text saying the function is not
// available yet (it never answers as if it had worked).
//
// Methods named like a command are that command's work, given the arguments
// the bridge has already read. Methods of asynchronous commands run on a
// pool thread and may block; those of synchronous commands run on the
// event-loop thread and take only short locks. None may throw; the bridge
// catches what they throw anyway.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/args.h"
#include "shell/call.h"

namespace qz::app::shell {

// "функция «{what}» пока недоступна": the refusal of a placeholder.
std::string not_available_text(std::string_view what);

// Live game link: the box store, the counters poll, the game window, the
// battle tracker and the screen watcher.
class LiveService {
 public:
  virtual ~LiveService() = default;
  virtual Answer read_box() = 0;                                       // async; emits "reader-progress", "box-updated"
  virtual Answer box_summary() = 0;                                    // sync
  virtual Answer counters() = 0;                                       // async; null when the game cannot be read
  virtual Answer game_state() = 0;                                     // sync
  virtual Answer fit_game_window(std::int32_t w, std::int32_t h) = 0;  // async; size already checked
  virtual Answer battle_state() = 0;                                   // async
  virtual Answer reader_diag() = 0;                                    // async
  virtual Answer screen_state() = 0;                                   // sync; marks the screen as wanted
  // Runs `fn` with the stored account document and the time it was stored,
  // holding the box store's lock; with no document, `fn(nullptr, 0)`.
  virtual Answer with_stored_box(const std::function<Answer(const Json* document, std::uint64_t t)>& fn) = 0;
};

// Overlay window: edit mode and the mouse-catching rectangles.
class OverlayService {
 public:
  virtual ~OverlayService() = default;
  // Stores OVERLAY_EDIT, tells the overlay page ("overlay-edit") and
  // re-applies the window region.
  virtual Answer set_edit(bool on) = 0;
  // Replaces the stored rectangles whole and re-applies the region.
  virtual Answer set_hit_rects(std::vector<HitRect> rects) = 0;
};

// The overlay pages' key/value keep store.
class KeepService {
 public:
  virtual ~KeepService() = default;
  virtual Answer get(const std::string& key) = 0;
  virtual Answer set(const std::string& key, const Json& value) = 0;
  virtual Answer remove(const std::string& key) = 0;
};

class OffersService {
 public:
  virtual ~OffersService() = default;
  virtual Answer list(std::optional<bool> force) = 0;                                                    // async
  virtual Answer history(const std::optional<std::string>& ak, std::optional<std::int64_t> tz_min) = 0;  // async
  virtual Answer cards() = 0;                                                                            // async
  virtual Answer settings_get() = 0;
  virtual Answer settings_set(const Json& patch) = 0;
  virtual Answer forget(const std::string& ak) = 0;
};

// Automation engine with the built-in programs.
class AutomationService {
 public:
  virtual ~AutomationService() = default;
  virtual Answer programs_list() = 0;
  // Finds the program and resolves its options; answers the body of the
  // program thread, or the refusal ("нет такой программы", option texts).
  // The bridge claims PROGRAM_RUNNING before it starts the thread and clears
  // it when the body returns, so the body itself leaves the flag alone.
  virtual std::expected<std::function<void()>, std::string> prepare_run(const std::string& id,
                                                                        const std::optional<Json>& options) = 0;
};

class RoutineService {
 public:
  virtual ~RoutineService() = default;
  virtual Answer get() = 0;        // async
  virtual Answer checklist() = 0;  // async
  virtual Answer plan() = 0;       // async
  virtual Answer set(const std::string& ak, const Json& patch) = 0;
  virtual Answer confirm() = 0;
  virtual Answer run(bool dry, const std::optional<std::vector<std::string>>& only) = 0;
  virtual Answer stop() = 0;
  virtual Answer pause(bool paused) = 0;
  virtual Answer off() = 0;
  virtual Answer log(const std::string& ak, std::optional<std::uint64_t> limit) = 0;
  virtual Answer stats(const std::string& ak, std::optional<std::uint64_t> days) = 0;
  virtual Answer line_reset(const std::string& ak, const std::string& id) = 0;
};

// Boss content and drops (all asynchronous).
class ContentService {
 public:
  virtual ~ContentService() = default;
  virtual Answer content_get(const std::optional<std::string>& ak) = 0;
  virtual Answer content_history(const std::optional<std::string>& ak, std::optional<std::uint32_t> days) = 0;
  virtual Answer drops_get(const std::optional<std::string>& ak) = 0;
};

// Account history and the spending limit.
class HistoryService {
 public:
  virtual ~HistoryService() = default;
  virtual Answer account_stats(const std::optional<std::string>& ak) = 0;                                      // async
  virtual Answer souls_history(const std::optional<std::string>& ak, std::optional<std::uint64_t> limit) = 0;  // async
  virtual Answer spend_limit_get(std::optional<std::int64_t> tz_min, std::optional<bool> fresh) = 0;           // async
  virtual Answer spend_limit_set(const Json& patch) = 0;
  virtual Answer spend_limit_hide() = 0;
};

// Site view and updates (all asynchronous).
class SiteService {
 public:
  virtual ~SiteService() = default;
  virtual Answer update_check() = 0;
  virtual Answer update_install() = 0;
  virtual Answer optimizer_open(const ViewRect& rect, const std::optional<std::string>& path) = 0;
  virtual Answer optimizer_bounds(const ViewRect& rect) = 0;
  virtual Answer optimizer_hide() = 0;
  virtual Answer optimizer_reload() = 0;
};

// The placeholders.
std::shared_ptr<LiveService> unavailable_live();
std::shared_ptr<OverlayService> unavailable_overlay();
std::shared_ptr<KeepService> unavailable_keep();
std::shared_ptr<OffersService> unavailable_offers();
std::shared_ptr<AutomationService> unavailable_automation();
std::shared_ptr<RoutineService> unavailable_routine();
std::shared_ptr<ContentService> unavailable_content();
std::shared_ptr<HistoryService> unavailable_history();
std::shared_ptr<SiteService> unavailable_site();

}  // namespace qz::app::shell
