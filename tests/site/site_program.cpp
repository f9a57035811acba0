#include "tests/site/site_program.h"

#include "core/json.h"
#include "tests/support/files.h"

namespace qz::test {

namespace fs = std::filesystem;

SiteProgram SiteProgram::prepare() {
  SiteProgram p;
  p.display = VirtualDisplay::start();
  if (!p.display) {
    p.skip = "Xvfb could not start";
    return p;
  }
  p.box = std::make_unique<Sandbox>();
  p.site = SiteServer::start(p.box->root / "site");
  if (!p.site) {
    p.skip = "the site server could not start";
    return p;
  }
  write_file(
      p.config() / "site.json",
      core::write_compact(core::Json{{"address", p.site->base()}, {"certificate", p.site->certificate().string()}}));
  return p;
}

SiteProgram::~SiteProgram() {
  if (pid > 0) stop(pid);
}

fs::path SiteProgram::config() const { return box->config / "app.quorvane.zeveru"; }

void SiteProgram::launch(const std::vector<std::string>& extra_env) {
  auto env = box->env(*display);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  pid = spawn({std::string(QZ_BIN_DIR) + "/quorvane-probe"}, env, box->root / "program.log");
}

std::string SiteProgram::log() const { return read_file(box->root / "program.log"); }

}  // namespace qz::test
