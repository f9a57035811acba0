// The boss content's part of the program's recording: the statistics worker's
// counters reads and the battle tracker's finished fights reach the content
// store through the statistics' receiver.

#include "src/content/fights.h"
#include "src/content/keys.h"
#include "src/stats/recording.h"

namespace qz::app::content {

namespace {

class ProgramContent final : public stats::ContentReceiver {
 public:
  void record_content_keys(const std::string& ak, const Json& counters, std::uint64_t now_ms) override {
    content::record_content_keys(process_content(), ak, counters, now_ms);
  }
  void record_boss_fight(const std::string& ak, const Json& report, std::uint64_t now_ms) override {
    content::record_boss_fight(process_content(), ak, report, now_ms);
  }
};

struct Install {
  Install() {
    static ProgramContent receiver;
    stats::install_program_content_receiver(&receiver);
  }
} const install;

}  // namespace

}  // namespace qz::app::content
