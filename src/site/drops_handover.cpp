#include "src/site/drops_handover.h"

#include <algorithm>
#include <cstdio>

#include "core/store.h"

namespace qz::app::site {

namespace {

// The merge in the page. HOST is the site's location.host; DOC the
// document as a JSON string literal.
constexpr std::string_view DROPS_SCRIPT = R"JS((function(){
if(location.protocol!=='https:'||location.host!==__HOST__)return;
var m=JSON.parse(__DOC__),c=null;
try{c=JSON.parse(localStorage.getItem('qv:drops'));}catch(e){c=null;}
var old=(c&&typeof c==='object'&&c.v===2&&c.accounts&&typeof c.accounts==='object')?c.accounts:{};
var cp=(c&&typeof c==='object'&&c.pcs&&typeof c.pcs==='object')?c.pcs:{};
var pcs={},acc={},k,p,i;
for(k in old){if(!Object.prototype.hasOwnProperty.call(old,k))continue;i=k.indexOf('.');if(i<1)continue;
p=k.slice(0,i);if(p===m.pc)continue;acc[k]=old[k];var n=Number(cp[p]);pcs[p]=n?n:0;}
for(k in m.accounts){if(Object.prototype.hasOwnProperty.call(m.accounts,k))acc[k]=m.accounts[k];}
pcs[m.pc]=m.t;
var t=0;for(k in pcs){if(pcs[k]>t)t=pcs[k];}
var out={v:2,src:'zeveru',t:t,pcs:pcs,accounts:acc},s=JSON.stringify(out);
while(s.length>124000){var low=null;for(k in pcs){if(k!==m.pc&&(low===null||pcs[k]<pcs[low]))low=k;}
if(low===null)break;for(k in acc){if(k.slice(0,k.indexOf('.'))===low)delete acc[k];}delete pcs[low];s=JSON.stringify(out);}
if(localStorage.getItem('qv:drops')===s)return;
try{localStorage.setItem('qv:drops',s);}catch(e){return;}
window.dispatchEvent(new Event('qv:drops-updated'));document.dispatchEvent(new CustomEvent('acc:changed'));
})();)JS";

std::string trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::optional<std::string> valid_pc_id(std::string_view file_text) {
  std::string id = trim(file_text);
  if (id.size() != 8) return std::nullopt;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return id;
}

std::string pc_id(const std::optional<std::filesystem::path>& drops_folder,
                  const std::function<std::uint32_t()>& random32) {
  if (!drops_folder) return "pc";
  const auto file = *drops_folder / "pc.id";
  if (auto text = core::read_file(file, 4096)) {
    if (auto id = valid_pc_id(*text)) return *id;
  }
  char id[9];
  std::snprintf(id, sizeof id, "%08x", random32());
  std::error_code ec;
  std::filesystem::create_directories(*drops_folder, ec);
  if (!ec) (void)core::write_file_atomic(file, std::string_view(id, 8));
  return std::string(id, 8);
}

DropsDocument drops_document(const std::vector<std::pair<std::string, drops::Store>>& stores, const std::string& pc,
                             const DropSummary& summary) {
  std::uint64_t t = 0;
  for (const auto& [key, store] : stores)
    if (!store.events.empty()) t = std::max(t, store.events.back().t);
  DropsDocument out;
  DropsLimits lim;
  for (;;) {
    core::Json accounts = core::Json::object();
    for (const auto& [key, store] : stores) {
      core::Json s = summary(store, lim.weeks, lim.months, lim.recent);
      if (s.is_object()) s.erase("last_t");
      accounts[pc + "." + key] = std::move(s);
    }
    core::Json doc = core::Json::object();
    doc["v"] = 2;
    doc["src"] = "zeveru";
    doc["pc"] = pc;
    doc["t"] = t;
    doc["accounts"] = std::move(accounts);
    out.text = core::write_compact(doc);
    out.limits = lim;
    ++out.builds;
    if (out.text.size() <= DROPS_DOC_MAX_CHARS || (lim.recent == 0 && lim.weeks <= 1 && lim.months <= 1)) break;
    lim.recent = lim.recent >= 5 ? lim.recent - 5 : 0;
    if (lim.weeks > 4)
      lim.weeks -= 2;
    else if (lim.months >= 2)
      lim.months -= 1;
    else
      lim.weeks = 1;
  }
  return out;
}

std::string drops_script(std::string_view document_text, std::string_view authority) {
  std::string script(DROPS_SCRIPT);
  const std::string host = core::write_compact(core::Json(std::string(authority)));
  script.replace(script.find("__HOST__"), 8, host);
  const std::string doc = core::write_compact(core::Json(std::string(document_text)));
  script.replace(script.find("__DOC__"), 7, doc);
  return script;
}

void inject_drops(const DropsHandOverDeps& deps) {
  if (!deps.view_exists || !deps.view_exists() || !deps.summary) return;
  auto stores = deps.stores();
  std::erase_if(stores, [](const auto& s) { return s.second.events.empty(); });
  if (stores.empty()) return;
  const std::string pc = pc_id(deps.folder(), deps.random32);
  auto doc = drops_document(stores, pc, deps.summary);
  (void)deps.evaluate(drops_script(doc.text, deps.authority));
}

}  // namespace qz::app::site
