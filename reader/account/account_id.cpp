#include "reader/account/account_id.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/digest.h"
#include "core/pyjson.h"

namespace qz::reader {

using core::Json;

std::string hash_account_id(std::int64_t account_id) {
  return core::sha256_hex("quorvane:" + std::to_string(account_id));
}

namespace {

// The canonical text hashed as it is written.
class HashSink final : public core::PyjsonSink {
 public:
  void drain() override {
    hash_.update(text);
    text.clear();
  }
  std::string finish() {
    drain();
    return hash_.finish_hex();
  }

 private:
  core::Sha256 hash_;
};

}  // namespace

std::string account_fingerprint(const Json& document) { return account_fingerprint(document, {}); }

std::string account_fingerprint(const Json& document, std::span<const WrittenArray> written) {
  HashSink sink;
  const Json* meta = document.is_object() ? core::find_member(document, "meta") : nullptr;
  if (meta == nullptr || !meta->is_object()) {
    core::write_pyjson(sink, document);
    return sink.finish();
  }
  // The canonical text of the document with a trimmed "meta", written member
  // by member so that the (large) sections are not copied.
  Json trimmed = *meta;
  trimmed.erase("extracted_at");
  trimmed.erase("fingerprint");
  trimmed.erase("timings");
  std::vector<std::string_view> keys;
  keys.reserve(document.size());
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());  // by bytes, as the canonical writer sorts
  sink.text.push_back('{');
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) sink.text.push_back(',');
    core::write_pyjson_string(sink.text, keys[i]);
    sink.text.push_back(':');
    auto ahead = std::find_if(written.begin(), written.end(), [&](const WrittenArray& w) { return w.key == keys[i]; });
    if (ahead != written.end() && ahead->texts != nullptr) {
      ahead->texts->write_array(sink);
      if (sink.text.size() >= core::PYJSON_PIECE) sink.drain();
    } else {
      core::write_pyjson(sink, keys[i] == "meta" ? trimmed : *core::find_member(document, keys[i]));
    }
  }
  sink.text.push_back('}');
  return sink.finish();
}

}  // namespace qz::reader
