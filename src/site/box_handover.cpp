#include "src/site/box_handover.h"

#include <libdeflate.h>

namespace qz::app::site {

std::expected<std::string, std::string> gzip_bytes(std::string_view data) {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  const std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(6));
  if (!compressor) return std::unexpected(std::string("deflate init failed"));
  // A raw DEFLATE stream: the gzip header and trailer are written here, so
  // that they hold exactly the bytes the page expects.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  const std::size_t header = out.size();
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
  out.resize(header + bound + 8);
  const std::size_t written =
      libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data() + header, bound);
  if (written == 0) return std::unexpected(std::string("deflate failed"));
  out.resize(header + written);
  const std::uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
  const auto size = static_cast<std::uint32_t>(data.size());  // the length modulo 2^32
  for (std::uint32_t v : {crc, size})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(ALPHABET[(v >> s) & 63]);
  }
  if (std::size_t rest = bytes.size() - i; rest) {
    std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(ALPHABET[(v >> 18) & 63]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

namespace {

std::size_t array_size(const core::Json& account, std::string_view key) {
  const core::Json* v = account.is_object() ? core::find_member(account, key) : nullptr;
  return v && v->is_array() ? v->size() : 0;
}

}  // namespace

std::expected<std::string, std::string> box_document_text(const core::Json& account, std::uint64_t t) {
  return box_document_from(core::write_compact(account), array_size(account, "heroes"),
                           array_size(account, "artifacts"), t);
}

std::expected<std::string, std::string> box_document_from(std::string_view account_json, std::size_t heroes,
                                                          std::size_t artifacts, std::uint64_t t) {
  auto parts = box_parts_text(account_json);
  if (!parts) return std::unexpected(parts.error());
  return box_document_with(*parts, heroes, artifacts, t);
}

std::expected<std::string, std::string> box_parts_text(std::string_view account_json) {
  auto packed = gzip_bytes(account_json);
  if (!packed) return std::unexpected(packed.error());
  std::string encoded = base64(*packed);
  // Written by hand: the parts are many and already plain ASCII, so the
  // text is built once without a JSON tree of its strings.
  std::string out = "[";
  out.reserve(encoded.size() + encoded.size() / BOX_PART_CHARS * 3 + 8);
  for (std::size_t i = 0; i < encoded.size(); i += BOX_PART_CHARS) {
    if (i) out.push_back(',');
    out.push_back('"');
    out.append(encoded, i, BOX_PART_CHARS);
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

std::string box_document_with(std::string_view parts, std::size_t heroes, std::size_t artifacts, std::uint64_t t) {
  std::string out = "{\"v\":1,\"t\":" + std::to_string(t) + ",\"src\":\"zeveru\",\"n\":" + std::to_string(heroes) +
                    ",\"a\":" + std::to_string(artifacts) + ",\"z\":";
  out.reserve(out.size() + parts.size() + 1);
  out += parts;
  out.push_back('}');
  return out;
}

std::shared_ptr<const std::string> BoxPayloads::box_of(std::uint64_t generation) {
  std::lock_guard lock(box_mutex_);
  return generation != 0 && generation == box_generation_ ? box_ : nullptr;
}

void BoxPayloads::keep_box(std::uint64_t generation, std::shared_ptr<const std::string> box) {
  std::lock_guard lock(box_mutex_);
  box_generation_ = generation;
  box_ = std::move(box);
}

std::expected<std::shared_ptr<const std::string>, std::string> BoxPayloads::parts_of(
    std::shared_ptr<const std::string> account_json) {
  if (!account_json) return std::unexpected(std::string("no document text"));
  std::lock_guard lock(mutex_);
  if (parts_ && text_ && (text_ == account_json || *text_ == *account_json)) return parts_;
  auto parts = box_parts_text(*account_json);
  if (!parts) return std::unexpected(parts.error());
  parts_ = std::make_shared<const std::string>(std::move(*parts));
  text_ = std::move(account_json);
  return parts_;
}

std::vector<std::string> box_scripts(std::string_view box_text, std::uint64_t t, std::string_view authority) {
  const std::string host = core::write_compact(core::Json(std::string(authority)));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  const std::string id = "'" + std::to_string(t) + "-" + std::to_string(box_text.size()) + "'";
#pragma GCC diagnostic pop
  const std::string ts = std::to_string(t);
  std::vector<std::string> scripts;
  // The page must be the site itself over https before anything is opened.
  scripts.push_back("(function(){if(location.protocol!=='https:'||location.host!==" + host +
                    ")return;var c=null;try{c=JSON.parse(localStorage.getItem('qv:box'));}catch(e){c=null;}"
                    "window.__qvBox={id:" +
                    id + ",skip:!!(c&&typeof c==='object'&&c.src==='zeveru'&&c.t===" + ts + "),parts:[]};})();");
  for (std::size_t i = 0; i < box_text.size(); i += BOX_PIECE_BYTES) {
    std::string piece = core::write_compact(core::Json(std::string(box_text.substr(i, BOX_PIECE_BYTES))));
    scripts.push_back("(function(){var b=window.__qvBox;if(b&&b.id===" + id + "&&!b.skip)b.parts.push(" + piece +
                      ");})();");
  }
  scripts.push_back("(function(){var b=window.__qvBox;if(!b||b.id!==" + id +
                    ")return;window.__qvBox=null;if(b.skip)return;try{localStorage.setItem('qv:box',b.parts.join(''))"
                    ";}catch(e){return;}window.dispatchEvent(new Event('qv:box-updated'));})();");
  return scripts;
}

bool PushMark::claim(std::uint64_t t) {
  std::lock_guard lock(mutex_);
  if (last_ == t) return false;
  last_ = t;
  return true;
}

void PushMark::reset() {
  std::lock_guard lock(mutex_);
  last_ = 0;
}

std::uint64_t PushMark::get() const {
  std::lock_guard lock(mutex_);
  return last_;
}

void send_box(const BoxHandOverDeps& deps, PushMark& mark) {
  if (!deps.view_exists || !deps.view_exists()) return;
  // Under the box store's lock only the stored compact text is taken (or,
  // when the store has none, written); the compression and encoding work on
  // it once the lock is let go.
  std::shared_ptr<const std::string> json;
  std::size_t heroes = 0, artifacts = 0;
  std::uint64_t t = 0, generation = 0;
  std::shared_ptr<const std::string> text;
  deps.with_stored_box([&](const StoredDocument& stored) {
    if (!stored.doc) return;
    t = stored.t;
    generation = stored.generation;
    // The box made before for this stored document goes again as it is.
    if (deps.payloads && (text = deps.payloads->box_of(generation))) return;
    json = stored.compact;
    if (!json) {
      try {
        json = std::make_shared<const std::string>(core::write_compact(*stored.doc));
      } catch (...) {
        return;
      }
    }
    heroes = array_size(*stored.doc, "heroes");
    artifacts = array_size(*stored.doc, "artifacts");
  });
  if (!text) {
    if (!json) return;
    std::shared_ptr<const std::string> parts;
    if (deps.payloads) {
      auto kept = deps.payloads->parts_of(std::move(json));
      if (!kept) return;
      parts = std::move(*kept);
    } else {
      auto made = box_parts_text(*json);
      json.reset();
      if (!made) return;
      parts = std::make_shared<const std::string>(std::move(*made));
    }
    text = std::make_shared<const std::string>(box_document_with(*parts, heroes, artifacts, t));
    if (deps.payloads) deps.payloads->keep_box(generation, text);
  }
  if (!mark.claim(t)) return;
  for (const auto& script : box_scripts(*text, t, deps.authority)) {
    if (!deps.evaluate(script)) {
      // The page's open transfer is dropped by the next opening script.
      mark.reset();
      return;
    }
  }
  if (deps.box_sent) deps.box_sent(t);
}

}  // namespace qz::app::site
