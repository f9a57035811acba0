// Prints the hand-over scripts the program gives the site page, so that a
// browser test can run the very same scripts in Chromium:
//   qz-site-scripts <site authority> <heroes>
// answers {"t": box time, "box": [scripts], "drops": script}. The box is an
// account of <heroes> heroes; the drops document holds one account with two
// events, summarised as the program's stand-in summary does.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "src/site/box_handover.h"
#include "src/site/drops_handover.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qz-site-scripts <site authority> <heroes>\n");
    return 2;
  }
  const std::string authority = argv[1];
  const long heroes = std::strtol(argv[2], nullptr, 10);
  using qz::core::Json;
  Json doc = {{"format", "quorvane-account/v2"},
              {"account", {{"id_hash", std::string(64, 'b')}, {"name", "Проба «box»"}}}};
  doc["heroes"] = Json::array();
  for (long i = 0; i < heroes; ++i)
    doc["heroes"].push_back({{"id", i}, {"name", "hero " + std::to_string(i)}, {"level", i % 60}});
  doc["artifacts"] = Json::array({1, 2});
  const std::uint64_t t = 1714000000000ull + static_cast<std::uint64_t>(heroes);
  auto text = qz::app::site::box_document_text(doc, t);
  if (!text) return 1;

  qz::app::drops::Store store;
  for (std::uint64_t t : {1713000001000ull, 1713000002000ull}) {
    qz::app::drops::Event e;
    e.t = t;
    store.events.push_back(std::move(e));
  }
  auto drops = qz::app::site::drops_document(
      {{"00000000000000aa", store}}, "0a1b2c3d",
      [](const qz::app::drops::Store& s, std::size_t, std::size_t, std::size_t recent) {
        Json out = {{"chests", s.events.size()}, {"recent", Json::array()}, {"last_t", 1}};
        for (std::size_t i = 0; i < recent && i < s.events.size(); ++i)
          out["recent"].push_back(s.events[s.events.size() - 1 - i].t);
        return out;
      });
  Json out = {{"t", t},
              {"box", qz::app::site::box_scripts(*text, t, authority)},
              {"drops", qz::app::site::drops_script(drops.text, authority)}};
  std::string s = qz::core::write_compact(out);
  std::fwrite(s.data(), 1, s.size(), stdout);
  return 0;
}
