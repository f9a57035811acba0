#pragma once
// Named events from the program to its pages. `emit` goes to every window,
// `emit_to` to one window label. The site view "optimizer" never receives
// an event: it shows a page of another origin.
//
// The transport (web views, the browser test host, a test recorder) only
// delivers; the filtering lives here so that every transport gets it.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::shell {

using core::Json;

class Events {
 public:
  virtual ~Events() = default;
  // True when at least one page was handed the event; callers may ignore it.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
};

// What a transport offers: the labels of the views that can take events and
// the delivery of one event's JSON text to one of them (from any thread).
class EventPort {
 public:
  virtual ~EventPort() = default;
  virtual std::vector<std::string> labels() = 0;
  virtual bool deliver(std::string_view label, std::string_view event, const std::string& payload_json) = 0;
};

class EventHub final : public Events {
 public:
  explicit EventHub(EventPort& port) : port_(port) {}
  bool emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override;

 private:
  EventPort& port_;
};

// Keeps every event it is given; for tests and for places without pages.
class RecordedEvents final : public Events {
 public:
  struct Record {
    std::string label;  // empty for emit to all
    std::string event;
    Json payload;
  };
  bool emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  std::vector<Record> take();
  std::vector<Record> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace qz::app::shell
