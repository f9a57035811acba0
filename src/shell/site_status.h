#pragma once
// What the maker's site page last told the program about its user: signed
// in or not, the user's name, and the times of the last synchronisation and
// of the box the site holds. Kept in memory only; lost at exit.

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/json.h"

namespace qz::app::shell {

// A JSON number that is zero or positive and finite, truncated to an
// unsigned 64-bit integer (saturating); none for anything else.
std::optional<std::uint64_t> json_u64(const core::Json* value);

// The stored form of a report: {signed_in, name, synced_t, box_t, t}. The
// name loses its control characters and keeps at most 64 characters.
core::Json site_status_from_report(const core::Json& report, std::uint64_t now_ms);

class SiteStatusStore {
 public:
  core::Json get() const;  // null until the first report
  void set(core::Json status);

 private:
  mutable std::mutex mutex_;
  core::Json status_ = nullptr;
};

}  // namespace qz::app::shell
