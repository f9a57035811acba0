// The offers refresh on the live game link: the shared counters poll, and
// the shop read through the reader bridge's session, under its lock.

#include <exception>
#include <functional>
#include <utility>

#include "reader/account/account_id.h"
#include "reader/counters/counters.h"
#include "reader/memory/view.h"
#include "reader/offers/probe.h"
#include "src/live/box_store.h"
#include "src/live/counters_poll.h"
#include "src/live/reader_bridge.h"
#include "src/offers/live_source.h"

namespace qz::app::offers {

namespace {

using reader::ReaderError;

class LiveSource final : public OffersSource {
 public:
  LiveSource(live::ReaderBridge& bridge, std::function<std::optional<Json>()> poll)
      : bridge_(bridge), poll_(std::move(poll)) {}

  std::optional<Json> poll_counters() override { return poll_(); }

  std::optional<ShopRead> read_shop(double now) override {
    auto guard = bridge_.lock();
    live::OpenSession* open = guard.open_session();
    if (open == nullptr) return std::nullopt;  // the open attempt logged its own failure
    auto failed = [&guard](const ReaderError& error) -> std::optional<ShopRead> {
      guard.report_read_error("offers", error);
      return std::nullopt;
    };
    try {
      if (!guard.alive()) return failed(ReaderError{ReaderError::NotRunning{}});
      const reader::MemorySource& game = *open->process;
      reader::ReaderSession& session = *open->session;
      auto root = reader::locate_account_root(game, session);
      if (!root) return failed(root.error());
      reader::GameFields& f = *session.fields;
      std::uint64_t game_data = 0;
      std::optional<std::string> key;
      {
        reader::View view(game, session.layout->runtime);
        auto data = f.field("User", "GameData").object(view, root->user, &f.type("UserGameData"));
        if (!data) return failed(ReaderError{ReaderError::Read{data.error()}});
        game_data = *data;
        // The account this shop belongs to, from this same read.
        auto id = f.field("User", "Id").i64(view, root->user);
        if (id && *id >= 1) key = reader::hash_account_id(*id).substr(0, 16);
      }
      auto probe = reader::probe_offers(game, session, root->wrapper, game_data, now);
      if (!probe) return failed(probe.error());
      return ShopRead{std::move(*probe), std::move(key)};
    } catch (const std::exception& e) {
      return failed(ReaderError{ReaderError::Read{std::string("offers read failed: ") + e.what()}});
    }
  }

  // The summary of the last full account read (its lock is held only while
  // the summary is made).
  std::optional<Json> box_summary() override {
    Json summary = live::box_summary(live::box_store());
    if (summary.is_null()) return std::nullopt;
    return summary;
  }

 private:
  live::ReaderBridge& bridge_;
  std::function<std::optional<Json>()> poll_;
};

}  // namespace

std::shared_ptr<OffersSource> live_offers_source(live::ReaderBridge& bridge,
                                                 std::function<std::optional<Json>()> poll) {
  return std::make_shared<LiveSource>(bridge, std::move(poll));
}

std::shared_ptr<OffersSource> live_offers_source() {
  return live_offers_source(live::reader_bridge(), [] { return live::poll_counters(); });
}

OffersLive& offers_live(const core::Folders& folders) {
  static OffersLive* live = new OffersLive({
      .source = live_offers_source(),
      .clock = &live::system_live_clock(),
      .folder = [folders] { return offers_dir(folders); },
      // The book's failures go to the reader log's "offers" section, with its
      // repeat rule.
      .log = [](std::string_view text) { live::reader_bridge().lock().log("error: offers: " + std::string(text)); },
  });
  return *live;
}

}  // namespace qz::app::offers
