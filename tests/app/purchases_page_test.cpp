// The purchases page in the program's own web view (WebKitGTK), fed the
// recorded offers_history answer of the page tests: its figures must read
// exactly as they do in Chromium (tests/pages/fixtures/purchases_figures.json),
// since number, money and date texts come from each engine's locale data.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/files.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"

namespace qz::test {
namespace {

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string FIXTURES = std::string(QZ_SOURCE_DIR) + "/tests/pages/fixtures/";

// Runs in the main window before its scripts: opens the account section's
// purchases tab on the first account, then reports the page's figures once they are painted (the
// same reader as tests/pages/browser/purchases.test.mjs).
const char* FIGURES_SCRIPT = R"JS(
(() => {
  const b = window.qzBridge;
  if (!b || b.label !== 'main') return;
  localStorage.setItem('qh:tab', 'account');
  localStorage.setItem('qh:acct-tab', 'purchases');
  localStorage.setItem('qh:lang', 'ru');
  localStorage.setItem('qh:accounts', JSON.stringify({ v: 1, cur: '0000000000000001', migrated: true,
    list: [{ ak: '0000000000000001', n: 1, t0: 1, t: 1 }] }));
  const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
  const tick = () => {
    const body = document.getElementById('ps-body');
    if (!body || body.hidden) return setTimeout(tick, 100);
    b.invoke('probe_report', { key: 'main:figures', value: {
      stats: texts('#ps-stats .ps-tile'), months: texts('#ps-months .ps-bar-row'),
      sources: texts('#ps-sources tbody tr'), devices: texts('#ps-devices .ps-bar-row'),
      dates: texts('#ps-all tbody tr td:first-child') } });
  };
  window.addEventListener('load', tick);
})();
)JS";

TEST(PurchasesPage, ShowsTheSameFiguresInTheProgramsWebViewAsInChromium) {
  QZ_REQUIRE_TOOLS("Xvfb");
  auto display = VirtualDisplay::start();
  if (!display) QZ_CANNOT_RUN("Xvfb could not start");
  Sandbox box;
  auto history = read_json_file(FIXTURES + "offers_history.json");
  auto figures = read_json_file(FIXTURES + "purchases_figures.json");
  ASSERT_TRUE(write_file(box.root / "answers.json", core::write_compact(core::Json{{"offers_history", history}})));

  auto env = box.env(*display);
  env.push_back("QZ_PROBE_PAGE=index.html");
  env.push_back("QZ_PROBE_SCRIPT=" + std::string(FIGURES_SCRIPT));
  env.push_back("QZ_PROBE_ANSWERS=" + (box.root / "answers.json").string());
  pid_t pid = spawn({PROBE}, env, box.root / "program.log");
  auto shown = wait_report(box.reports, "main:figures");
  stop(pid);
  std::ifstream log(box.root / "program.log");
  ASSERT_TRUE(shown) << std::string(std::istreambuf_iterator<char>(log), {});
  EXPECT_EQ(*shown, figures["ru"]) << core::write_compact(*shown);
}

}  // namespace
}  // namespace qz::test
