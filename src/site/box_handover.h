#pragma once
// The account box handed to the site page: the compact box document (the
// account document gzip-compressed and Base64-encoded, cut into strings),
// the scripts that carry it into the page's storage under "qv:box" in
// pieces, and the mark that hands each stored document over once per page
// load.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::site {

// One gzip member: the header 1F 8B 08 00 00 00 00 00 00 FF, DEFLATE at
// level 6, CRC-32 and length.
std::expected<std::string, std::string> gzip_bytes(std::string_view data);
// Standard Base64 with "=" padding.
std::string base64(std::string_view bytes);

inline constexpr std::size_t BOX_PART_CHARS = 500;
inline constexpr std::size_t BOX_PIECE_BYTES = 196608;

// {v:1, t, src:"zeveru", n, a, z} as compact text; n and a count the
// document's "heroes" and "artifacts" arrays (0 when missing or not arrays).
std::expected<std::string, std::string> box_document_text(const core::Json& account, std::uint64_t t);
// The same from the document's compact text and its two counts.
std::expected<std::string, std::string> box_document_from(std::string_view account_json, std::size_t heroes,
                                                          std::size_t artifacts, std::uint64_t t);
// The box document's "z" member as text (["…","…"]): the document's compact
// text gzip-compressed, Base64-encoded and cut into strings.
std::expected<std::string, std::string> box_parts_text(std::string_view account_json);
// The box document around parts made by box_parts_text.
std::string box_document_with(std::string_view parts, std::size_t heroes, std::size_t artifacts, std::uint64_t t);

// What the last hand-over made, for the next ones. The box document of one
// stored document (named by the box store's generation, which every store
// raises): handed over again after a page load, it is sent as it is. And
// the parts of the last compact text: a document read again unchanged and
// stored anew is neither compressed nor encoded again (the texts are
// compared whole, which costs far less than compressing). Hand-overs on
// several threads share it. The parts' lock is held while parts are made
// (so a second hand-over of the same text waits for them instead of making
// them too) and never with another lock; the box's lock is held only to
// look at or replace it, and may be taken under the box store's lock.
class BoxPayloads {
 public:
  std::expected<std::shared_ptr<const std::string>, std::string> parts_of(
      std::shared_ptr<const std::string> account_json);

  // The box document kept for the stored document of `generation`; none for
  // another one, and for generation 0 (not named).
  std::shared_ptr<const std::string> box_of(std::uint64_t generation);
  void keep_box(std::uint64_t generation, std::shared_ptr<const std::string> box);

 private:
  std::mutex mutex_;
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const std::string> parts_;

  std::mutex box_mutex_;
  std::uint64_t box_generation_ = 0;
  std::shared_ptr<const std::string> box_;
};

// The opening script, one chunk script per piece of at most
// BOX_PIECE_BYTES of the text, and the closing script. `authority` is the
// site's host (and port) as the page's `location.host` shows it.
std::vector<std::string> box_scripts(std::string_view box_text, std::uint64_t t, std::string_view authority);

// The last-sent box time under its own lock (SITE_PUSH_LOCK).
class PushMark {
 public:
  // True when `t` was not the last one sent: it is then marked as sent.
  bool claim(std::uint64_t t);
  void reset();
  std::uint64_t get() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t last_ = 0;
};

// The box store's content as a hand-over sees it under the store's lock.
struct StoredDocument {
  const core::Json* doc = nullptr;  // none stored
  std::uint64_t t = 0;              // when it was stored
  std::uint64_t generation = 0;     // names it; 0: not named, nothing is kept for it
  // Its compact text when the store wrote it; otherwise the hand-over does.
  std::shared_ptr<const std::string> compact;
};

// What one hand-over needs: the stored document (run under the box store's
// lock), the view (false: the script was refused) and the "box-sent" event.
struct BoxHandOverDeps {
  std::function<bool()> view_exists;
  // Calls `use(stored)` under the box store's lock.
  std::function<void(const std::function<void(const StoredDocument&)>& use)> with_stored_box;
  std::function<bool(const std::string& script)> evaluate;
  std::function<void(std::uint64_t t)> box_sent;
  std::string authority;
  // The parts kept from the last hand-over; none: made afresh every time.
  BoxPayloads* payloads = nullptr;
};

// send_box_to_optimizer: every failure is silent. Only the stored document's
// compact text (written by the store, else here) is taken under the box
// store's lock; it is compressed after the lock is let go, the mark taken
// after that, and the scripts handed over with no lock held.
void send_box(const BoxHandOverDeps& deps, PushMark& mark);

}  // namespace qz::app::site
