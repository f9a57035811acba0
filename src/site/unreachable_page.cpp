#include "src/site/unreachable_page.h"

namespace qz::app::site {

namespace {

void append_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

struct Words {
  std::string_view lang, before_host, after_host, advice;
};

// The buttons named here are the optimizer bar's own ("act.reload" and
// "act.browser" of the pages' text table).
constexpr Words RU{"ru", "Сайт ", " не открывается",
                   "Проверьте подключение к интернету и нажмите «Обновить». Оптимизатор можно открыть и кнопкой «В "
                   "браузере»."};
constexpr Words EN{"en", "", " cannot be reached",
                   "Check the internet connection and press “Reload”. The optimizer can also be opened with “In "
                   "browser”."};

}  // namespace

std::string unreachable_page(std::string_view lang, std::string_view host, std::string_view reason) {
  const Words& w = lang == "ru" ? RU : EN;
  std::string out;
  out.reserve(1024 + host.size() + reason.size());
  out += "<!doctype html><html lang=\"";
  out += w.lang;
  out += "\"><head><meta charset=\"utf-8\"><title>";
  append_text(out, w.before_host);
  append_text(out, host);
  append_text(out, w.after_host);
  out +=
      "</title><style>html,body{margin:0;height:100%;background:#141a23;color:#e8ecf2;"
      "font:15px/1.5 system-ui,sans-serif}main{max-width:560px;padding:48px 32px}"
      "h1{font-size:20px;margin:0 0 12px}p{margin:0 0 10px;color:#b7c0cc}.why{font-size:13px;color:#7d8897}"
      "</style></head><body><main><h1>";
  append_text(out, w.before_host);
  append_text(out, host);
  append_text(out, w.after_host);
  out += "</h1><p>";
  append_text(out, w.advice);
  out += "</p>";
  if (!reason.empty()) {
    out += "<p class=\"why\">(";
    append_text(out, reason);
    out += ")</p>";
  }
  out += "</main></body></html>";
  return out;
}

}  // namespace qz::app::site
