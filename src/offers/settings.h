#pragma once
// The offers settings: one small record in settings.json of the offers
// folder, read afresh by every command that needs it, changed only by
// `offers_settings_set`, and every change announced to all windows with the
// event "offers-settings".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::app::offers {

using core::Json;

inline constexpr std::string_view OFFERS_SETTINGS_EVENT = "offers-settings";
inline constexpr std::string_view OFFERS_SETTINGS_FILE = "settings.json";

struct OffersSettings {
  bool consent = false;                    // keep the spending history online (only the choice is stored)
  std::optional<std::uint64_t> consent_t;  // Unix ms of the last change of consent
  std::string currency = "both";           // "both", "rub", "usd"
  std::string scale = "both";              // "both", "calc", "base"
  std::string mode = "mid";                // "strict", "mid", "ok"
  bool auto_open = true;
  bool ingame = false;
  bool cards = true;
  bool operator==(const OffersSettings&) const = default;
};

OffersSettings default_offers_settings();
Json offers_settings_json(const OffersSettings& settings);
// {"ok": false, "reason": reason, "settings": ...}: the answer of an offers
// command that has nothing to show.
Json offers_refusal(std::string_view reason, const OffersSettings& settings);
// Members in any order, missing ones default, unknown ones ignored; a member
// given twice or of the wrong JSON type makes the text unreadable (none).
// Texts are taken as they stand, not checked against their lists.
std::optional<OffersSettings> parse_offers_settings(std::string_view text);

// The settings in `folder` (none: no offers folder); the defaults when the
// file is missing or unreadable. Never fails.
OffersSettings load_offers_settings(const std::optional<std::filesystem::path>& folder);

// Applies a patch from a page: "mode", "currency", "scale" (texts from their
// lists), "consent", "auto_open", "ingame", "cards" (bools). A change of
// consent stamps consent_t with `now_ms`. The first bad member refuses the
// whole patch: "patch must be an object", "unknown setting <name>",
// "bad value for <name>".
std::expected<OffersSettings, std::string> apply_settings_patch(OffersSettings current, const Json& patch,
                                                                std::uint64_t now_ms);

using EmitEvent = std::function<void(std::string_view event, const Json& payload)>;

// The command's work: load, patch, write settings.json through a temporary
// file and a rename (a damaged file is set aside first), announce, answer the
// new settings. `folder` is the offers folder or its error text.
std::expected<Json, std::string> offers_settings_set(const std::expected<std::filesystem::path, std::string>& folder,
                                                     const Json& patch, std::uint64_t now_ms, const EmitEvent& emit);

}  // namespace qz::app::offers
