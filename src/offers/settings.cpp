#include "src/offers/settings.h"

#include <array>

#include "core/notices.h"
#include "core/store.h"
#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> MODES = {"strict", "mid", "ok"};
constexpr std::array<std::string_view, 3> CURRENCIES = {"both", "rub", "usd"};
constexpr std::array<std::string_view, 3> SCALES = {"both", "calc", "base"};

template <std::size_t N>
bool one_of(const Json& value, const std::array<std::string_view, N>& allowed) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  for (auto a : allowed) {
    if (text == a) return true;
  }
  return false;
}

struct SettingsFile {
  OffersSettings settings;
  bool damaged = false;  // present but not readable as settings
};

SettingsFile read_settings_file(const fs::path& path) {
  SettingsFile out;
  // A few short members: anything this large is not settings (set aside).
  auto bytes = core::read_file(path, 64 * 1024);
  if (!bytes) {
    out.damaged = bytes.error().problem != core::FileProblem::Missing;
    if (bytes.error().problem == core::FileProblem::TooLarge)
      core::tell_damaged_in_place(path, "offers settings: " + bytes.error().message);
    return out;
  }
  if (auto parsed = parse_offers_settings(*bytes)) {
    out.settings = std::move(*parsed);
  } else {
    out.damaged = true;
    core::tell_damaged_in_place(path, "offers settings could not be read");
  }
  return out;
}

}  // namespace

OffersSettings default_offers_settings() { return OffersSettings{}; }

Json offers_settings_json(const OffersSettings& s) {
  Json o = Json::object();
  append_member(o, "consent", s.consent);
  append_member(o, "consent_t", s.consent_t ? Json(*s.consent_t) : Json(nullptr));
  append_member(o, "currency", s.currency);
  append_member(o, "scale", s.scale);
  append_member(o, "mode", s.mode);
  append_member(o, "auto_open", s.auto_open);
  append_member(o, "ingame", s.ingame);
  append_member(o, "cards", s.cards);
  return o;
}

Json offers_refusal(std::string_view reason, const OffersSettings& settings) {
  Json out = Json::object();
  append_member(out, "ok", false);
  append_member(out, "reason", std::string(reason));
  append_member(out, "settings", offers_settings_json(settings));
  return out;
}

std::optional<OffersSettings> parse_offers_settings(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  OffersSettings s;
  for (const auto& [name, value] : doc->items()) {
    if (name == "consent" || name == "auto_open" || name == "ingame" || name == "cards") {
      auto b = core::get_bool(value);
      if (!b) return std::nullopt;
      (name == "consent" ? s.consent : name == "auto_open" ? s.auto_open : name == "ingame" ? s.ingame : s.cards) = *b;
    } else if (name == "consent_t") {
      if (value.is_null()) {
        s.consent_t.reset();
      } else {
        auto t = core::get_u64(value);
        if (!t) return std::nullopt;
        s.consent_t = *t;
      }
    } else if (name == "currency" || name == "scale" || name == "mode") {
      auto text_value = core::get_string(value);
      if (!text_value) return std::nullopt;
      (name == "currency" ? s.currency : name == "scale" ? s.scale : s.mode) = std::string(*text_value);
    }
  }
  return s;
}

OffersSettings load_offers_settings(const std::optional<fs::path>& folder) {
  if (!folder) return default_offers_settings();
  return read_settings_file(*folder / OFFERS_SETTINGS_FILE).settings;
}

std::expected<OffersSettings, std::string> apply_settings_patch(OffersSettings s, const Json& patch,
                                                                std::uint64_t now_ms) {
  if (!patch.is_object()) return std::unexpected(std::string("patch must be an object"));
  for (const auto& [name, value] : patch.items()) {
    auto bad = [&] { return std::unexpected("bad value for " + name); };
    if (name == "mode" || name == "currency" || name == "scale") {
      bool ok = name == "mode"       ? one_of(value, MODES)
                : name == "currency" ? one_of(value, CURRENCIES)
                                     : one_of(value, SCALES);
      if (!ok) return bad();
      (name == "mode" ? s.mode : name == "currency" ? s.currency : s.scale) = value.get<std::string>();
    } else if (name == "consent") {
      if (!value.is_boolean()) return bad();
      bool consent = value.get<bool>();
      if (consent != s.consent) {
        s.consent = consent;
        s.consent_t = now_ms;
      }
    } else if (name == "auto_open" || name == "ingame" || name == "cards") {
      if (!value.is_boolean()) return bad();
      (name == "auto_open" ? s.auto_open : name == "ingame" ? s.ingame : s.cards) = value.get<bool>();
    } else {
      return std::unexpected("unknown setting " + name);
    }
  }
  return s;
}

std::expected<Json, std::string> offers_settings_set(const std::expected<fs::path, std::string>& folder,
                                                     const Json& patch, std::uint64_t now_ms, const EmitEvent& emit) {
  if (!folder) return std::unexpected(folder.error());
  fs::path path = *folder / OFFERS_SETTINGS_FILE;
  SettingsFile current = read_settings_file(path);
  auto patched = apply_settings_patch(current.settings, patch, now_ms);
  if (!patched) return std::unexpected(patched.error());
  // A file the reader could not use may be a hand edit: keep it beside.
  if (current.damaged) (void)core::move_aside_damaged(path, "offers settings could not be read");
  Json answer = offers_settings_json(*patched);
  auto written = core::write_file_atomic(path, core::write_compact(answer));
  if (!written) return std::unexpected(written.error());
  if (emit) emit(OFFERS_SETTINGS_EVENT, answer);
  return answer;
}

}  // namespace qz::app::offers
