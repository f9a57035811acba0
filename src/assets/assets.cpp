#include "src/assets/assets.h"

#include "src/assets/assets_table.h"

namespace qz::app::assets {

std::string_view content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json") return "application/json; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "otf") return "font/otf";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

namespace {

bool safe_path(std::string_view p) {
  if (p.find('\\') != std::string_view::npos || p.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view seg = p.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  if (!safe_path(path)) return std::nullopt;
  for (const RawAsset* a = RAW_ASSETS; a->path; ++a) {
    if (path == a->path) {
      return Asset{a->path, std::string_view(a->begin, static_cast<std::size_t>(a->end - a->begin)),
                   content_type_for(path)};
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> asset_paths() {
  std::vector<std::string_view> out;
  for (const RawAsset* a = RAW_ASSETS; a->path; ++a) out.emplace_back(a->path);
  return out;
}

std::string content_security_policy() {
  std::string site(SITE_ORIGIN);
  return "default-src 'self'; img-src 'self' data: " + site +
         "; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost " + site;
}

}  // namespace qz::app::assets
