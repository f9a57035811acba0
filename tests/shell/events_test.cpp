#include "src/shell/events.h"

#include <gtest/gtest.h>

namespace qz::app::shell {
namespace {

class PortRecorder final : public EventPort {
 public:
  std::vector<std::string> views{"main", "overlay", "optimizer"};
  std::vector<std::string> delivered;
  std::vector<std::string> labels() override { return views; }
  bool deliver(std::string_view label, std::string_view event, const std::string& payload) override {
    delivered.push_back(std::string(label) + " " + std::string(event) + " " + payload);
    return true;
  }
};

TEST(Events, NeverReachTheSiteView) {
  PortRecorder port;
  EventHub hub(port);
  EXPECT_TRUE(hub.emit("quiet", true));
  EXPECT_TRUE(hub.emit_to("overlay", "overlay-edit", false));
  EXPECT_FALSE(hub.emit_to("optimizer", "box-sent", nullptr));
  EXPECT_FALSE(hub.emit("bad", Json(std::string("\xFF"))));
  EXPECT_EQ(port.delivered,
            (std::vector<std::string>{"main quiet true", "overlay quiet true", "overlay overlay-edit false"}));
  port.views = {"optimizer"};
  EXPECT_FALSE(hub.emit("quiet", true));
}

}  // namespace
}  // namespace qz::app::shell
