#include "shell/services.h"

namespace qz::app::shell {

std::string not_available_text(std::string_view what) { return "функция «" + std::string(what) + "» пока недоступна"; }

namespace {

Answer na(std::string_view what) { return std::unexpected(not_available_text(what)); }

class UnavailableLive final : public LiveService {
 public:
  Answer read_box() override { return na("read_box"); }
  Answer box_summary() override { return na("box_summary"); }
  Answer counters() override { return na("counters"); }
  Answer game_state() override { return na("game_state"); }
  Answer fit_game_window(std::int32_t, std::int32_t) override { return na("game_fit"); }
  Answer battle_state() override { return na("battle_state"); }
  Answer reader_diag() override { return na("reader_diag"); }
  Answer screen_state() override { return na("screen_state"); }
  // No account can have been read without the live game link, which is what
  // save_box then says.
  Answer with_stored_box(const std::function<Answer(const Json*, std::uint64_t)>& fn) override {
    return fn(nullptr, 0);
  }
};

class UnavailableOverlay final : public OverlayService {
 public:
  Answer set_edit(bool) override { return na("overlay_edit"); }
  Answer set_hit_rects(std::vector<HitRect>) override { return na("overlay_hit_rects"); }
};

class UnavailableKeep final : public KeepService {
 public:
  Answer get(const std::string&) override { return na("keep_get"); }
  Answer set(const std::string&, const Json&) override { return na("keep_set"); }
  Answer remove(const std::string&) override { return na("keep_delete"); }
};

class UnavailableOffers final : public OffersService {
 public:
  Answer list(std::optional<bool>) override { return na("offers_list"); }
  Answer history(const std::optional<std::string>&, std::optional<std::int64_t>) override {
    return na("offers_history");
  }
  Answer cards() override { return na("offers_cards"); }
  Answer settings_get() override { return na("offers_settings_get"); }
  Answer settings_set(const Json&) override { return na("offers_settings_set"); }
  Answer forget(const std::string&) override { return na("offers_forget"); }
};

class UnavailableAutomation final : public AutomationService {
 public:
  Answer programs_list() override { return na("programs_list"); }
  std::expected<std::function<void()>, std::string> prepare_run(const std::string&,
                                                                const std::optional<Json>&) override {
    return std::unexpected(not_available_text("run_program"));
  }
};

class UnavailableRoutine final : public RoutineService {
 public:
  Answer get() override { return na("routine_get"); }
  Answer checklist() override { return na("routine_checklist"); }
  Answer plan() override { return na("routine_plan"); }
  Answer set(const std::string&, const Json&) override { return na("routine_set"); }
  Answer confirm() override { return na("routine_confirm"); }
  Answer run(bool, const std::optional<std::vector<std::string>>&) override { return na("routine_run"); }
  Answer stop() override { return na("routine_stop"); }
  Answer pause(bool) override { return na("routine_pause"); }
  Answer off() override { return na("routine_off"); }
  Answer log(const std::string&, std::optional<std::uint64_t>) override { return na("routine_log"); }
  Answer stats(const std::string&, std::optional<std::uint64_t>) override { return na("routine_stats"); }
  Answer line_reset(const std::string&, const std::string&) override { return na("routine_line_reset"); }
};

class UnavailableContent final : public ContentService {
 public:
  Answer content_get(const std::optional<std::string>&) override { return na("content_get"); }
  Answer content_history(const std::optional<std::string>&, std::optional<std::uint32_t>) override {
    return na("content_history");
  }
  Answer drops_get(const std::optional<std::string>&) override { return na("drops_get"); }
};

class UnavailableHistory final : public HistoryService {
 public:
  Answer account_stats(const std::optional<std::string>&) override { return na("account_stats"); }
  Answer souls_history(const std::optional<std::string>&, std::optional<std::uint64_t>) override {
    return na("souls_history");
  }
  Answer spend_limit_get(std::optional<std::int64_t>, std::optional<bool>) override { return na("spend_limit_get"); }
  Answer spend_limit_set(const Json&) override { return na("spend_limit_set"); }
  Answer spend_limit_hide() override { return na("spend_limit_hide"); }
};

class UnavailableSite final : public SiteService {
 public:
  Answer update_check() override { return na("update_check"); }
  Answer update_install() override { return na("update_install"); }
  Answer optimizer_open(const ViewRect&, const std::optional<std::string>&) override { return na("optimizer_open"); }
  Answer optimizer_bounds(const ViewRect&) override { return na("optimizer_bounds"); }
  Answer optimizer_hide() override { return na("optimizer_hide"); }
  Answer optimizer_reload() override { return na("optimizer_reload"); }
};

}  // namespace

std::shared_ptr<LiveService> unavailable_live() { return std::make_shared<UnavailableLive>(); }
std::shared_ptr<OverlayService> unavailable_overlay() { return std::make_shared<UnavailableOverlay>(); }
std::shared_ptr<KeepService> unavailable_keep() { return std::make_shared<UnavailableKeep>(); }
std::shared_ptr<OffersService> unavailable_offers() { return std::make_shared<UnavailableOffers>(); }
std::shared_ptr<AutomationService> unavailable_automation() { return std::make_shared<UnavailableAutomation>(); }
std::shared_ptr<RoutineService> unavailable_routine() { return std::make_shared<UnavailableRoutine>(); }
std::shared_ptr<ContentService> unavailable_content() { return std::make_shared<UnavailableContent>(); }
std::shared_ptr<HistoryService> unavailable_history() { return std::make_shared<UnavailableHistory>(); }
std::shared_ptr<SiteService> unavailable_site() { return std::make_shared<UnavailableSite>(); }

}  // namespace qz::app::shell
