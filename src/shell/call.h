#pragma once
// One call of a page into the program: the command name, its arguments, who
// made it, and the one-shot responder that carries the answer back.
//
// The responder may be called from any thread; the transport behind it (the
// web views, the browser test host, a unit test) moves the answer to where
// it belongs. It is answered exactly once: later answers are dropped, and a
// call whose last copy is dropped unanswered is rejected so that a page never
// waits forever.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::app::shell {

using core::Json;

// What a handler produces: a JSON value, or a rejection text.
using Answer = std::expected<Json, std::string>;

// What the page receives: the answer as JSON text, or the rejection text.
using Reply = std::expected<std::string, std::string>;

class Responder {
 public:
  using Sink = std::function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink, std::string command = {});

  // The first call wins; answers false when the call had been answered already.
  bool resolve(std::string json_text) const;
  bool reject(std::string message) const;
  bool answer(Reply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Call {
  std::string command;
  Json args;           // normally an object; anything else reads as "no arguments"
  bool raw = false;    // the page sent a raw (non-JSON) payload instead of JSON
  std::string window;  // label of the calling window
  std::string view;    // label of the calling web view
  std::string url;     // address of the page in that view
  Responder responder;
};

// Reads the argument text a page sent. Text that is not JSON comes back as
// none (the caller marks the call raw). A lone surrogate escape inside a
// string is kept as the (invalid) bytes it stands for, so that the argument
// reader that meets it refuses exactly that argument.
std::optional<Json> parse_call_args(std::string_view text);

// True when every string (and member name) inside the value is valid UTF-8.
bool is_clean_text_tree(const Json& value);

// The JSON text of an answer, or the writer's error text when the value
// cannot be written (a string that is not valid UTF-8).
Reply write_answer(const Json& value);

// Answers the call: a value is written as JSON text, a failure is rejected
// with its text unchanged.
void respond_json(const Responder& responder, const Answer& answer);

}  // namespace qz::app::shell
