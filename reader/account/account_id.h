#pragma once
// The two digests that identify an account and an account document.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/pyjson.h"

namespace qz::reader {

// SHA-256 of "quorvane:" and the account id in decimal, 64 lowercase hex
// characters; its first 16 characters are the account key of every
// per-account store.
std::string hash_account_id(std::int64_t account_id);

// SHA-256 of the canonical text of the document without meta's volatile
// members ("extracted_at", "fingerprint", "timings"): two reads of an
// unchanged account give the same value.
std::string account_fingerprint(const core::Json& document);

// The same value, with the canonical texts of some of the document's
// top-level arrays already written: each `texts` must hold exactly the
// items of the member named `key`, in its order.
struct WrittenArray {
  std::string_view key;
  const core::PyjsonItems* texts = nullptr;
};
std::string account_fingerprint(const core::Json& document, std::span<const WrittenArray> written);

}  // namespace qz::reader
