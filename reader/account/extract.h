#pragma once
// The full account read: one read-only pass over the running game that
// answers the account document "quorvane-account/v2" (meta, account, heroes,
// artifacts, relics), with Russian progress texts for the user and Russian
// failure texts.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/process.h"
#include "reader/account/extract_texts.h"
#include "reader/account/extract_values.h"
#include "reader/layout/layout.h"
#include "reader/session/reader_error.h"

namespace qz::reader {

inline constexpr std::string_view ACCOUNT_FORMAT = "quorvane-account/v2";
// The reader's own name and version, written as meta.app_version of every
// account document. It belongs to the document format (and enters the
// account fingerprint), so it does not follow the program's version
// (APP_VERSION of src/shell/app_config.h).
inline constexpr std::string_view READER_VERSION = "zizu-dezadu/0.1.0";

struct AccountReadOptions {
  // Read with the compiled-in layouts of this known build, whatever the game
  // file's own fingerprint (a stand-in game read with the shipped layouts).
  std::optional<std::string> as_build;
  // The machine's processes unless given.
  platform::ProcessSystem* processes = nullptr;
  // The compiled-in packs unless given.
  std::span<const Layout> packs;
  // The bound on the document (see ACCOUNT_MAX_VALUES).
  std::uint64_t max_values = ACCOUNT_MAX_VALUES;
  std::uint64_t max_text_bytes = ACCOUNT_MAX_TEXT_BYTES;
  std::uint64_t max_read_bytes = ACCOUNT_MAX_READ_BYTES;
};

// The account document, or the reader's error.
std::expected<core::Json, ReaderError> read_account_document(const ProgressText& progress,
                                                             const AccountReadOptions& options = {});
// A read keeps the addresses of the classes it starts from for the game
// process it read, and the next read of that process checks them instead of
// searching the game's memory for them. This forgets them: the next read
// searches (for measuring a read as the first one of a game).
void forget_account_classes();

// The account document, or the user's failure text.
std::expected<core::Json, std::string> extract_account(const ProgressText& progress,
                                                       const AccountReadOptions& options = {});

}  // namespace qz::reader
