#include "src/updater/manifest.h"

#include <cstdio>

#include "core/json.h"
#include "src/updater/outside_text.h"

namespace qz::app::updater {

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

namespace {

std::expected<Release, std::string> fail(std::string text) { return std::unexpected("update manifest: " + text); }

// Digits at [at, at + n) as a number; -1 when any is not a digit.
int digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

std::optional<std::string> format_release_date(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  int year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  int hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  if (day > days_in(year, month) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::size_t at = 19;
  std::string fraction;
  if (at < s.size() && s[at] == '.') {
    ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') fraction.push_back(s[at++]);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction = "0";
  char sign = '+';
  int off_h = 0, off_m = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    sign = s[at];
    off_h = digits(s, at + 1, 2);
    off_m = digits(s, at + 4, 2);
    if (off_h < 0 || off_m < 0 || s[at + 3] != ':' || off_h > 23 || off_m > 59) return std::nullopt;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, fraction.c_str(), sign, off_h, off_m);
  return std::string(buf);
}

std::expected<Release, std::string> parse_manifest(std::string_view text, std::string_view platform) {
  auto doc = core::parse_json(text);
  if (!doc) {
    // The reader's message may repeat a piece of the manifest (a member's name).
    core::JsonError error = doc.error();
    error.message = outside_text(error.message);
    return fail("not valid JSON (" + error.text() + ")");
  }
  if (!doc->is_object()) return fail("not a JSON object");
  Release r;
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return fail("no version");
  r.version = version->get<std::string>();
  auto parsed = parse_version(r.version);
  if (!parsed) return fail("version \"" + outside_text(r.version) + "\" is not a semantic version");
  r.parsed = *parsed;
  if (auto notes = doc->find("notes"); notes != doc->end() && !notes->is_null()) {
    if (!notes->is_string()) return fail("notes are not a text");
    r.notes = notes->get<std::string>();
  }
  if (auto date = doc->find("pub_date"); date != doc->end() && !date->is_null()) {
    if (!date->is_string()) return fail("pub_date is not a text");
    r.date = format_release_date(date->get_ref<const std::string&>());
    if (!r.date)
      return fail("pub_date \"" + outside_text(date->get_ref<const std::string&>()) + "\" is not an RFC 3339 time");
  }
  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return fail("no platforms");
  auto mine = platforms->find(std::string(platform));
  if (mine == platforms->end() || !mine->is_object()) return fail("no release for " + std::string(platform));
  auto url = mine->find("url");
  auto signature = mine->find("signature");
  if (url == mine->end() || !url->is_string()) return fail("no url for " + std::string(platform));
  if (signature == mine->end() || !signature->is_string() || signature->get_ref<const std::string&>().empty())
    return fail("no signature for " + std::string(platform));
  r.url = url->get<std::string>();
  if (!r.url.starts_with("https://")) return fail("the release address is not an https address");
  r.signature = signature->get<std::string>();
  return r;
}

}  // namespace qz::app::updater
