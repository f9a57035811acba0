#include "src/site/site_config.h"

#include <algorithm>
#include <cctype>

#include "core/json.h"
#include "core/store.h"
#include "src/shell/app_config.h"

namespace qz::app::site {

namespace {
constexpr std::uint64_t MAX_SETTING_BYTES = 64 * 1024;

bool host_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.';
}
}  // namespace

SiteConfig default_site() {
  auto site = parse_site_address(shell::SITE_BASE);
  return *site;
}

std::expected<SiteConfig, std::string> parse_site_address(std::string_view address) {
  auto bad = [&](std::string_view why) -> std::expected<SiteConfig, std::string> {
    return std::unexpected("site address \"" + std::string(address) + "\": " + std::string(why));
  };
  constexpr std::string_view scheme = "https://";
  if (address.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      }))
    return bad("only https addresses are allowed");
  std::string_view rest = address.substr(scheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string_view host = rest, port;
  if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
      return bad("the port is not a number");
  }
  if (host.empty() || !std::ranges::all_of(host, host_char) || host.front() == '.' || host.front() == '-' ||
      host.back() == '.')
    return bad("the host is not a plain host name");
  SiteConfig site;
  for (char c : host) site.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  site.authority = site.host;
  if (!port.empty()) {
    unsigned long n = std::stoul(std::string(port));
    if (n == 0 || n > 65535) return bad("the port is out of range");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 takes the insert at the front of this string concatenation for a copy
    // that may overlap itself (a false -Wrestrict: the two strings are distinct).
    if (n != 443) site.authority += ":" + std::to_string(n);
#pragma GCC diagnostic pop
  }
  site.origin = "https://" + site.authority;
  return site;
}

std::expected<SiteConfig, std::string> load_site_config(const std::optional<std::filesystem::path>& file) {
  if (!file) return default_site();
  // The user's own file: read, never set aside or written over.
  auto text = core::read_file(*file, MAX_SETTING_BYTES);
  if (!text) {
    if (text.error().problem == core::FileProblem::Missing) return default_site();
    return std::unexpected("site setting " + file->string() + " cannot be read: " + text.error().message);
  }
  auto bad = [&](const std::string& what) -> std::expected<SiteConfig, std::string> {
    return std::unexpected("site setting " + file->string() + ": " + what);
  };
  auto doc = core::parse_json(*text);
  if (!doc) return bad(doc.error().text());
  if (!doc->is_object()) return bad("not a JSON object");
  SiteConfig site = default_site();
  if (const core::Json* a = core::find_member(*doc, "address")) {
    auto s = core::get_string(*a);
    if (!s) return bad("address is not a text");
    auto parsed = parse_site_address(*s);
    if (!parsed) return bad(parsed.error());
    site = std::move(*parsed);
  }
  if (const core::Json* c = core::find_member(*doc, "certificate"); c && !c->is_null()) {
    auto s = core::get_string(*c);
    if (!s || s->empty()) return bad("certificate is not a file name");
    site.certificate = std::filesystem::path(std::string(*s));
  }
  return site;
}

}  // namespace qz::app::site
