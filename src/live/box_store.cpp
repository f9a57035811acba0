#include "src/live/box_store.h"

#include <utility>

#include "core/json_builder.h"

namespace qz::app::live {

namespace {

std::uint64_t array_size(const Json& document, const char* key) {
  if (!document.is_object()) return 0;
  auto it = document.find(key);
  return it != document.end() && it->is_array() ? it->size() : 0;
}

// A copy of document[outer][inner], or null when outer is not an object or lacks inner.
Json member_of(const Json& document, const char* outer, const char* inner) {
  if (!document.is_object()) return nullptr;
  auto o = document.find(outer);
  if (o == document.end() || !o->is_object()) return nullptr;
  auto i = o->find(inner);
  return i == o->end() ? Json(nullptr) : *i;
}

}  // namespace

BoxStore& box_store() {
  static BoxStore* store = new BoxStore();  // never destroyed: threads may use it until the process ends
  return *store;
}

std::optional<Json> store_box(BoxStore& store, Json document, std::uint64_t t) {
  std::shared_ptr<const std::string> compact;
  try {
    compact = std::make_shared<const std::string>(core::write_compact(document));
  } catch (...) {
    // Left to the hand-over, which writes it again and drops the document silently when it cannot.
  }
  auto box = store.lock();
  box->t = t;
  ++box->generation;
  box->compact = std::move(compact);
  return std::exchange(box->doc, std::move(document));
}

Json summarize_box(const Json& document, std::uint64_t now_ms) {
  Json out = Json::object();
  core::append_member(out, "heroes", array_size(document, "heroes"));
  core::append_member(out, "artifacts", array_size(document, "artifacts"));
  core::append_member(out, "relics", array_size(document, "relics"));
  core::append_member(out, "resources", member_of(document, "account", "resources"));
  core::append_member(out, "shards", member_of(document, "account", "shards"));
  core::append_member(out, "game_version", member_of(document, "meta", "game_version"));
  Json account = nullptr;
  if (document.is_object() && document.contains("account")) {
    account = Json::object();
    core::append_member(account, "id_hash", member_of(document, "account", "id_hash"));
    core::append_member(account, "level", member_of(document, "account", "level"));
  }
  core::append_member(out, "account", std::move(account));
  core::append_member(out, "t", now_ms);
  return out;
}

Json box_summary(BoxStore& store) {
  auto box = store.lock();
  if (!box->doc) return nullptr;
  return summarize_box(*box->doc, box->t);
}

}  // namespace qz::app::live
