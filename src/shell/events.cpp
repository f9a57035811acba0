#include "src/shell/events.h"

#include "src/shell/app_config.h"
#include "src/shell/call.h"

namespace qz::app::shell {

bool EventHub::emit(std::string_view event, const Json& payload) {
  auto text = write_answer(payload);
  if (!text) return false;
  bool any = false;
  for (const auto& label : port_.labels()) {
    if (label == OPTIMIZER_LABEL) continue;
    if (port_.deliver(label, event, *text)) any = true;
  }
  return any;
}

bool EventHub::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (label == OPTIMIZER_LABEL) return false;
  auto text = write_answer(payload);
  if (!text) return false;
  return port_.deliver(label, event, *text);
}

bool RecordedEvents::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  records_.push_back({"", std::string(event), payload});
  return true;
}

bool RecordedEvents::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (label == OPTIMIZER_LABEL) return false;
  std::lock_guard lock(mutex_);
  records_.push_back({std::string(label), std::string(event), payload});
  return true;
}

std::vector<RecordedEvents::Record> RecordedEvents::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(records_, {});
}

std::vector<RecordedEvents::Record> RecordedEvents::snapshot() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace qz::app::shell
