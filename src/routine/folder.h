#pragma once
// Where the routine keeps its files, the account keys that name them, and
// the one lock around every read-modify-write of them.
//
// The routine folder is "routine" under the program's data root
// ($XDG_DATA_HOME/app.quorvane.zeveru/routine). It holds settings.json (one
// for the installation), acc-<ak>.json (one per account) and
// stats-<ak>.json (one per account, never for "nomem").

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qz::app::routine {

// The key used while the game gives no account.
inline constexpr std::string_view NOMEM_KEY = "nomem";

// The routine folder, or none when the data root cannot be determined. The
// folder is not created here; writers create it.
std::optional<std::filesystem::path> routine_dir();

// True for exactly 16 hexadecimal digits (either case) or exactly "nomem".
bool is_routine_account_key(std::string_view text);

// The key as it names files: lower-cased, then checked; none for anything
// else. Every path and every comparison uses this form (file names are
// case-sensitive here, "ABCDEF0123456789" and "abcdef0123456789" are one
// account).
std::optional<std::string> routine_account_key(std::string_view text);

// File names of a checked key (the key must come from routine_account_key).
std::string account_file_name(std::string_view key);  // "acc-<key>.json"
std::string stats_file_name(std::string_view key);    // "stats-<key>.json"
inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";

// The one process-wide lock of the routine's files. Every read-modify-write
// of settings.json, acc-*.json or stats-*.json holds it from the read to the
// rename (the update_* functions of settings.h, account_cfg.h and stats.h
// take it themselves). Plain reads need no lock: a save replaces a file in
// one rename. It is a leaf lock: nothing else is locked while it is held,
// and no update_* function is called from inside another's change.
std::unique_lock<std::mutex> lock_routine_files();

}  // namespace qz::app::routine
