#include "core/account_key.h"

namespace qz::core {

namespace {
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_hex(char c) { return is_lower_hex(c) || (c >= 'A' && c <= 'F'); }
}  // namespace

std::optional<std::string> account_key_of(const Json& document) {
  const Json* account = find_member(document, "account");
  if (!account || !account->is_object()) return std::nullopt;
  const Json* id_hash = find_member(*account, "id_hash");
  if (!id_hash) return std::nullopt;
  auto text = get_string(*id_hash);
  if (!text || text->size() != 64) return std::nullopt;
  for (char c : *text) {
    if (!is_lower_hex(c)) return std::nullopt;
  }
  return std::string(text->substr(0, 16));
}

bool is_account_key(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool is_lower_account_key(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

}  // namespace qz::core
