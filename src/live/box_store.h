#pragma once
// The box store: the last full account read, for everyone who needs the
// whole account (box_summary, save_box, the offers refresh, the hand-over to
// the site view), and the small summary of it the pages show.
//
// Lock order: the box store's lock is taken only to look at or replace the
// document, never while a game read runs, and no other lock is taken while
// it is held.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"

namespace qz::app::live {

using core::Json;

struct StoredBox {
  std::optional<Json> doc;  // none until the first successful read; never cleared
  std::uint64_t t = 0;      // Unix milliseconds when doc was stored
  // Names the stored document: raised by every store, so that two documents
  // stored in the same millisecond are still told apart (0: none stored
  // through store_box).
  std::uint64_t generation = 0;
  // The document's compact text, written once when it was stored (null
  // when it could not be written, or the document came in another way).
  std::shared_ptr<const std::string> compact;
};

class BoxStore {
 public:
  class Guard {
   public:
    StoredBox& operator*() { return *box_; }
    StoredBox* operator->() { return box_; }

   private:
    friend class BoxStore;
    explicit Guard(BoxStore& store) : lock_(store.mutex_), box_(&store.box_) {}
    std::unique_lock<std::mutex> lock_;
    StoredBox* box_;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  StoredBox box_;
};

// Stores `document` at time `t` under a new generation, with its compact
// text (written before the lock is taken); answers the document it replaced,
// for the caller to free once the lock is let go.
std::optional<Json> store_box(BoxStore& store, Json document, std::uint64_t t);

// The process-wide box store, made on first use.
BoxStore& box_store();
inline BoxStore::Guard lock_box_store() { return box_store().lock(); }

// The summary of an account document, members in this order: heroes,
// artifacts, relics (counts), resources, shards, game_version, account
// {id_hash, level} (null without an "account" member), t = `now_ms`. Never
// fails, whatever the document holds.
Json summarize_box(const Json& document, std::uint64_t now_ms);

// The summary of the stored document with t = the time it was stored, or
// null when none was stored.
Json box_summary(BoxStore& store);

}  // namespace qz::app::live
