#pragma once
// The per-account key: the first 16 characters of the account id hash. It
// names every per-account file, so only checked keys ever reach a path.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::core {

// The key of a reader document: document.account.id_hash must be a string of
// exactly 64 characters of 0-9a-f; anything else gives none.
std::optional<std::string> account_key_of(const Json& document);

// 16 ASCII hexadecimal digits, either case.
bool is_account_key(std::string_view text);
// 16 characters of 0-9a-f.
bool is_lower_account_key(std::string_view text);

}  // namespace qz::core
