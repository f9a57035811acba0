#include "src/souls/souls_state.h"

#include <system_error>

#include "core/notices.h"
#include "core/store.h"
#include "core/ui_log.h"

namespace qz::app::souls {

namespace fs = std::filesystem;

namespace {

SoulsEnv complete(SoulsEnv env) {
  if (!env.folder) env.folder = [] { return souls_dir(); };
  if (!env.clock) env.clock = &core::system_clock();
  if (!env.error_line) env.error_line = [](std::string_view line) { core::log_diag(line); };
  return env;
}

// "<file>.lossy", or "<file>.lossy-<Unix ms>" when an earlier one is kept.
fs::path free_lossy_path(const fs::path& file, std::uint64_t now_ms) {
  fs::path p = file;
  p += ".lossy";
  std::error_code ec;
  if (!fs::exists(p, ec) && !ec) return p;
  for (int n = 0;; ++n) {
    fs::path q = file;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 takes the insert at the front of this string concatenation for a copy
    // that may overlap itself (a false -Wrestrict: the two strings are distinct).
    q += ".lossy-" + std::to_string(now_ms) + (n ? "-" + std::to_string(n) : "");
#pragma GCC diagnostic pop
    if (!fs::exists(q, ec) || n > 100) return q;
  }
}

// Refreshes the backup from the current store file before it is replaced:
// only a file that parses is copied, so a damaged store never reaches the
// backup. A store file known good is only ever replaced whole, so the backup
// becomes a second name for it rather than a copy written and flushed again:
// the save's own write flushes the folder with both names.
void refresh_backup(SoulsState& s, const fs::path& folder, const std::string& ak) {
  const fs::path file = souls_store_path(folder, ak);
  if (s.file_good) {
    (void)core::keep_file_as(file, souls_backup_path(folder, ak), SOULS_FILE_MAX_BYTES);
    return;
  }
  auto bytes = core::read_file(file, SOULS_FILE_MAX_BYTES);
  if (!bytes) return;
  if (!core::parse_json(*bytes, {.duplicates = core::DuplicateKeys::KeepLast})) return;
  (void)core::write_file_atomic(souls_backup_path(folder, ak), *bytes);
}

}  // namespace

Souls::Souls(SoulsEnv env) : env_(complete(std::move(env))) {}

Souls& process_souls() {
  // Never destroyed: the exit list may flush it while the process ends.
  static Souls* souls = new Souls();
  return *souls;
}

void save_souls_store(Souls::Guard& locked) {
  SoulsState& s = locked.state();
  if (!s.store || !s.account || !s.dirty) return;
  Souls& owner = locked.souls();
  auto folder = owner.folder();
  if (!folder) return;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) {
    if (s.last_save_error != ec.message()) owner.env().error_line("souls: save failed: " + ec.message());
    s.last_save_error = ec.message();
    return;
  }
  if (!s.keep_backup) refresh_backup(s, *folder, *s.account);
  const std::string text = write_souls_store(*s.store);
  auto written =
      core::write_file_atomic(souls_store_path(*folder, *s.account), souls_tmp_path(*folder, *s.account), text);
  if (!written) {
    if (s.last_save_error != written.error()) owner.env().error_line("souls: save failed: " + written.error());
    s.last_save_error = written.error();
    return;
  }
  s.dirty = false;
  s.file_good = true;
  s.last_save = owner.clock().mono();
  s.last_save_error.reset();
}

bool hold_souls_account(Souls::Guard& locked, std::string_view account_key) {
  SoulsState& s = locked.state();
  Souls& owner = locked.souls();
  save_souls_store(locked);
  // A store that could not be written stays held (and is tried again)
  // rather than be dropped with its changes.
  if (s.store && s.dirty) return false;
  s.store.reset();
  s.account.reset();
  s.dirty = false;
  s.file_good = false;
  s.keep_backup = false;
  auto folder = owner.folder();
  if (!folder) return false;
  auto loaded = load_souls_store_detail(*folder, account_key);
  if (!loaded) {
    if (s.last_load_error != loaded.error()) owner.env().error_line("souls: " + loaded.error());
    s.last_load_error = loaded.error();
    return false;
  }
  s.last_load_error.reset();
  const fs::path file = souls_store_path(*folder, account_key);
  if (loaded->from_backup) {
    // The store file did not parse: keep it aside rather than let the next
    // save replace it.
    std::error_code ec;
    if (fs::exists(file, ec)) (void)core::move_aside_damaged(file, "not JSON; its backup was loaded");
  }
  if (loaded->losses.any()) {
    // Damaged batches or totals were left out: the loaded file is kept as it
    // was, and the backup stays as it is while this store is held, so no
    // number of saves can make them gone for good.
    const fs::path source = loaded->from_backup ? souls_backup_path(*folder, account_key) : file;
    const fs::path keep = free_lossy_path(file, owner.clock().wall_ms());
    const std::string what = loaded->losses.events ? "events" : "totals";
    if (auto copied = core::copy_file_atomic(source, keep, SOULS_FILE_MAX_BYTES); !copied) {
      // Without the copy the next save could lose them: hold nothing, try again later.
      const std::string error =
          "souls: " + source.string() + ": damaged " + what + " and no copy could be kept: " + copied.error();
      if (s.last_load_error != error) owner.env().error_line(error);
      s.last_load_error = error;
      return false;
    }
    owner.env().error_line("souls: " + source.string() + ": damaged " + what + " left out; the file is kept as " +
                           keep.string());
    // The player hears of it once, with the copy that still holds them.
    core::notices().set_aside(source, keep, loaded->losses.text());
    s.keep_backup = true;
  }
  s.file_good = loaded->store_file_good;
  s.account = std::string(account_key);
  s.store = std::move(loaded->store);
  return true;
}

}  // namespace qz::app::souls
