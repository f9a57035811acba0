#include "reader/account/extract.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/try.h"
#include "platform/heap.h"
#include "reader/account/account.h"
#include "reader/account/account_id.h"
#include "reader/account/artifacts.h"
#include "reader/account/extract_values.h"
#include "reader/account/heroes.h"
#include "reader/memory/field_access.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/view.h"
#include "reader/memory/workers.h"
#include "reader/session/attach.h"

namespace qz::reader {

using core::append_member;
using core::Json;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since `start`, to one decimal.
Json seconds_since(Clock::time_point start, Clock::time_point now) {
  return json_double(round_to(std::chrono::duration<double>(now - start).count(), 1));
}

// The four sections of the document, read from the account's root.
struct Sections {
  Json account, heroes, artifacts, relics;
  // The canonical texts of the three arrays, written as their items were read.
  core::PyjsonItems heroes_text, artifacts_text, relics_text;
};

// `storage_candidates`: the artifact storage objects found by the scan, when
// the pack names a storage class and the game has it.
ReadResult<Sections> read_sections(ExtractContext& ctx, std::uint64_t user_at,
                                   const std::vector<std::uint64_t>* storage_candidates) {
  const View& view = ctx.view;
  GameFields& fields = ctx.fields;
  QZ_TRY(user, view.read_u64(user_at));
  QZ_TRY(game_data, fields.field("User", "GameData").object(view, user));
  QZ_TRY(artifact_data, fields.field("UserGameData", "ArtifactData").object(view, game_data));

  // The storage object counts only when exactly one points at this account's artifact data.
  std::optional<std::uint64_t> storage;
  const auto storage_offset = layout_field_offset(fields.pack(), "ExternalArtifactsStorage", "ArtifactData");
  if (storage_candidates != nullptr && storage_offset) {
    auto matching = collect_instances(*storage_candidates, view, *storage_offset, artifact_data);
    if (matching.size() == 1) storage = matching[0];
  }

  QZ_TRY(artifacts, extract_artifacts(ctx, game_data, storage));
  QZ_TRY(relics, extract_relics(ctx, game_data));
  core::PyjsonItems heroes_text;
  QZ_TRY(heroes, extract_heroes(ctx, game_data, artifacts.gear_by_hero, relics.relic_ids_by_hero, heroes_text));
  QZ_TRY(account, extract_account_section(ctx, user, game_data));
  return Sections{std::move(account),           std::move(heroes),      std::move(artifacts.artifacts),
                  std::move(relics.relics),     std::move(heroes_text), std::move(artifacts.artifacts_text),
                  std::move(relics.relics_text)};
}

// The game process whose classes were found, and the pack they were found with.
struct ClassKey {
  std::uint32_t pid = 0;
  std::uint64_t module_base = 0;
  std::string fingerprint;
  const Layout* pack = nullptr;
  friend bool operator==(const ClassKey&, const ClassKey&) = default;
};

struct KnownClasses {
  ClassKey key;
  std::uint64_t root = 0;
  std::uint64_t storage = 0;  // 0 when the pack names no storage class
};

// The classes of the last game read. Class structures are made once in a
// game process and stay where they are, so a later read of the same process
// checks them where they were instead of searching all of its memory for
// them again (the most costly part of a read). A structure that no longer
// checks out, another process or a storage class not found the last time
// makes the read search again.
std::mutex g_known_mutex;
std::optional<KnownClasses> g_known;

std::optional<KnownClasses> known_classes(const MemorySource& game, const ClassKey& key,
                                          const std::vector<ClassRequest>& requests) {
  std::optional<KnownClasses> known;
  {
    std::lock_guard lock(g_known_mutex);
    if (!g_known || !(g_known->key == key)) return std::nullopt;
    known = g_known;
  }
  const ClassOffsets offsets = class_offsets(key.pack->runtime);
  const bool still_there =
      class_is_at(game, offsets, requests[0], known->root) &&
      (requests.size() < 2 || (known->storage != 0 && class_is_at(game, offsets, requests[1], known->storage)));
  if (still_there) return known;
  // Whatever the search now finds (or fails to find), these are no longer the game's.
  std::lock_guard lock(g_known_mutex);
  if (g_known && g_known->key == key) g_known.reset();
  return std::nullopt;
}

void remember_classes(const ClassKey& key, std::uint64_t root, std::uint64_t storage, std::size_t requested) {
  std::lock_guard lock(g_known_mutex);
  // A storage class asked for and missing is searched for again by the next read.
  if (requested > 1 && storage == 0) {
    g_known.reset();
    return;
  }
  g_known = KnownClasses{key, root, storage};
}

// `held` keeps the opened game, so that the caller can tell a failure of a
// game that exited from one of a running game.
std::expected<Json, ReaderError> read_account(const ProgressText& progress, const AccountReadOptions& options,
                                              std::unique_ptr<GameProcess>& held) {
  const Clock::time_point start = Clock::now();
  platform::prepare_thread_heap();  // the document is built on this thread
  report_extract_progress(progress, ExtractProgress{ExtractProgress::Opening{}});

  // From here on the process handle is closed on every way out: `held` owns it.
  auto opened = open_game({.as_build = options.as_build, .processes = options.processes, .packs = options.packs});
  if (!opened) return std::unexpected(std::move(opened.error().error));
  held = std::move(opened->process);
  GameProcess& game = *held;
  const Layout* pack = opened->pack;

  // Class discovery: the root class, and the artifact storage class when the pack names one.
  std::vector<ClassRequest> requests{{pack->root.namespace_, pack->root.class_name}};
  if (pack->artifact_storage) {
    requests.push_back({pack->artifact_storage->namespace_, pack->artifact_storage->class_name});
  }
  auto to_text = [&progress](const ExtractProgress& p) { report_extract_progress(progress, p); };
  const ClassKey key{game.pid(), opened->module.base, opened->fingerprint, pack};
  std::uint64_t root_class = 0;
  // 0 when the pack names no storage class or the game has none (no class lives at 0).
  std::uint64_t storage_class = 0;
  if (auto known = known_classes(game, key, requests)) {
    root_class = known->root;
    storage_class = known->storage;
  } else {
    auto classes = find_classes(game, class_offsets(pack->runtime), requests, to_text);
    if (!classes) return std::unexpected(read_error(classes.error()));
    if (!(*classes)[0]) {
      return std::unexpected(read_error("class " + pack->root.namespace_ + "." + pack->root.class_name + " not found"));
    }
    root_class = *(*classes)[0];
    storage_class = classes->size() > 1 ? (*classes)[1].value_or(0) : 0;
    remember_classes(key, root_class, storage_class, requests.size());
  }
  const Clock::time_point class_done = Clock::now();

  auto check_offset = layout_field_offset(*pack, "UserWrapper", pack->root.check.field);
  if (!check_offset) {
    return std::unexpected(ReaderError{ReaderError::Layout{"no UserWrapper." + pack->root.check.field}});
  }

  // Object discovery over all private memory.
  std::vector<std::uint64_t> class_addresses{root_class};
  if (storage_class != 0) class_addresses.push_back(storage_class);
  auto objects = find_instances(game, pack->runtime.class_.self, class_addresses, to_text);
  if (!objects) return std::unexpected(read_error(objects.error()));

  // The account's root: the one root object whose check field refers to a User.
  core::MemoryBudget memory(options.max_read_bytes);
  View view(game, pack->runtime);
  view.set_memory(&memory);
  std::vector<std::uint64_t> roots;
  {
    CandidateCursor cursor((*objects)[0]);
    while (auto root = next_instance_with_field_class(cursor, view, *check_offset, pack->root.check.class_name)) {
      roots.push_back(*root);
    }
  }
  if (roots.size() != 1) return std::unexpected(ReaderError{ReaderError::UserWrapperCount{roots.size()}});
  const Clock::time_point find_done = Clock::now();

  report_extract_progress(progress, ExtractProgress{ExtractProgress::Reading{}});
  GameFields fields(*pack);
  core::DocumentBudget budget(options.max_values, options.max_text_bytes, &memory);
  ExtractContext ctx{{}, view, fields, budget};
  auto sections = read_sections(ctx, roots[0] + *check_offset, storage_class != 0 ? &(*objects)[1] : nullptr);
  // A page refused by the budget reads as unreadable memory: the budget is
  // the reason, whatever the read failed on.
  if (!sections) return std::unexpected(read_error(memory.refused() ? memory.exceeded_text() : sections.error()));

  const double wall = core::now_seconds();
  const std::uint64_t extracted_at = wall > 0 ? static_cast<std::uint64_t>(wall) : 0;

  Json meta = core::object_with_room(8);  // with the fingerprint added last
  append_member(meta, "game_version", pack->game_version);
  append_member(meta, "build", opened->fingerprint);
  append_member(meta, "app_version", READER_VERSION);
  append_member(meta, "extracted_at", extracted_at);
  append_member(meta, "source", "app");
  append_member(meta, "timings", nullptr);  // filled in last: the fingerprint leaves it out
  append_member(meta, "warnings", std::move(ctx.warnings));

  Json document = core::object_with_room(6);
  append_member(document, "format", ACCOUNT_FORMAT);
  append_member(document, "meta", std::move(meta));
  append_member(document, "account", std::move(sections->account));
  append_member(document, "heroes", std::move(sections->heroes));
  append_member(document, "artifacts", std::move(sections->artifacts));
  append_member(document, "relics", std::move(sections->relics));
  Json& meta_out = document["meta"];
  const WrittenArray written[] = {
      {"heroes", &sections->heroes_text}, {"artifacts", &sections->artifacts_text}, {"relics", &sections->relics_text}};
  append_member(meta_out, "fingerprint", account_fingerprint(document, written));
  // The whole read, the fingerprint included.
  const Clock::time_point end = Clock::now();
  meta_out["timings"] = Json{{"class_s", seconds_since(start, class_done)},
                             {"find_s", seconds_since(start, find_done)},
                             {"total_s", seconds_since(start, end)}};

  report_extract_progress(progress, ExtractProgress{ExtractProgress::Done{}});
  game.close();
  return document;
}

}  // namespace

std::expected<Json, ReaderError> read_account_document(const ProgressText& progress,
                                                       const AccountReadOptions& options) {
  std::unique_ptr<GameProcess> game;
  std::expected<Json, ReaderError> document = std::unexpected(ReaderError{ReaderError::NotRunning{}});
  try {
    // On the reader's own thread, whose heap was made and mapped at start:
    // the document's memory is found there, not cleared fresh mid-read.
    run_on_reader_thread([&] { document = read_account(progress, options, game); });
  } catch (const std::exception& e) {
    // Nothing thrown below (an allocation refused for garbage sizes, a
    // progress callback that threw) may leave the reader.
    document = std::unexpected(read_error(std::string("unexpected failure: ") + e.what()));
  }
  // Whatever a read of a game that has since exited failed on (no account
  // root, an unreadable field), the reason is that the game closed.
  if (!document && game && game->ended()) return std::unexpected(ReaderError{ReaderError::Closed{}});
  return document;
}

void forget_account_classes() {
  std::lock_guard lock(g_known_mutex);
  g_known.reset();
}

std::expected<Json, std::string> extract_account(const ProgressText& progress, const AccountReadOptions& options) {
  auto document = read_account_document(progress, options);
  if (!document) return std::unexpected(account_failure_text(document.error()));
  return std::move(*document);
}

}  // namespace qz::reader
