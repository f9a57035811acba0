#pragma once
// The fake game's word that it drew what an input led to. A test's game X
// client takes a click or a key on its own thread and draws the screen it
// leads to a moment later; a program that looks at the window right after
// its tap (as it may) would otherwise still see the old screen on a busy
// machine, and act on it again.
//
// The input's side asks after every action it sent: a client message with a
// running number, sent to the game's window (so to the client that made it)
// once the action has reached the server, arrives behind the events that
// action made. The client answers in turn, once it has handled those events
// and drawn their screens: it writes the number on its window as the
// property DRAWN_WORD (a CARDINAL). The input waits until the number is there.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/input.h"

namespace qz::test {

// The client message's type, and the property the client answers in.
inline constexpr const char* DRAWN_ASK = "QZ_TEST_DRAWN_ASK";
inline constexpr const char* DRAWN_WORD = "QZ_TEST_DRAWN";

// `inner`, each action followed by the game's word that it has drawn what
// the action led to (at most `limit` each: a client that never answers
// costs a run that much, and its test sees the screens wrong). The game's
// window is `game`, on the display DISPLAY names; `inner` as it is when no
// display can be opened.
std::shared_ptr<platform::InputSystem> drawn_input(std::shared_ptr<platform::InputSystem> inner, std::uint64_t game,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace qz::test
