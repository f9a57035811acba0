// Links that leave the program: web URLs open in the system browser, folders
// in the desktop's file manager, both through GIO's default handlers.

#include "platform/linux/web_shell/links.h"

#include <gio/gio.h>
#include <glib.h>

#include <cctype>

#include "platform/web_shell.h"

namespace qz::platform {

namespace gtk {

std::optional<ParsedUrl> parse_url(std::string_view url) {
  GError* err = nullptr;
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &err);
  if (!uri) {
    g_clear_error(&err);
    return std::nullopt;
  }
  ParsedUrl out;
  out.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  out.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  out.port = g_uri_get_port(uri);
  g_uri_unref(uri);
  for (auto& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace gtk

std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* err = nullptr;
  bool ok = uri && g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (!ok) {
    std::string msg = err ? err->message : "cannot open the folder";
    g_clear_error(&err);
    return std::unexpected(msg);
  }
  return {};
}

bool is_web_url(std::string_view url) {
  auto p = gtk::parse_url(url);
  return p && (p->scheme == "http" || p->scheme == "https") && !p->host.empty();
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
  if (!is_web_url(url)) return std::unexpected(std::string("only http and https links can be opened"));
  GError* err = nullptr;
  // Started through the desktop's default handler for the scheme, with the
  // URL as one argument: no shell ever sees it.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "cannot open the link";
    g_clear_error(&err);
    return std::unexpected(msg);
  }
  return {};
}

}  // namespace qz::platform
