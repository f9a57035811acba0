#include "reader/account_id.h"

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

std::string account_fingerprint(const Json& document) {
  const Json* meta = document.is_object() ? core::find_member(document, "meta") : nullptr;
  std::string text;
  if (meta == nullptr || !meta->is_object()) {
    core::write_pyjson(text, document);
    return core::sha256_hex(text);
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
  text.push_back('{');
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text.push_back(',');
    core::write_pyjson_string(text, keys[i]);
    text.push_back(':');
    core::write_pyjson(text, keys[i] == "meta" ? trimmed : *core::find_member(document, keys[i]));
  }
  text.push_back('}');
  return core::sha256_hex(text);
}

}  // namespace qz::reader
