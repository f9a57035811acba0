#include "reader/session/reader_error.h"

#include "reader/memory/game_process.h"

namespace qz::reader {

std::string format_reader_error(const ReaderError& error) {
  struct Visitor {
    std::string operator()(const ReaderError::NotRunning&) const {
      return std::string(GAME_PROCESS_NAME) + " is not running";
    }
    std::string operator()(const ReaderError::NotLoaded&) const {
      return std::string(GAME_MODULE_NAME) + " is not loaded yet (wait for the main screen)";
    }
    std::string operator()(const ReaderError::Access& e) const { return e.text; }
    std::string operator()(const ReaderError::UnknownBuild& e) const {
      return "unknown build " + e.fingerprint.text + ": no layout pack for it (fail-closed)";
    }
    std::string operator()(const ReaderError::UserWrapperCount& e) const {
      return "expected one UserWrapper, found " + std::to_string(e.count) + " (not logged in yet?)";
    }
    std::string operator()(const ReaderError::Layout& e) const { return "layout pack: " + e.text; }
    std::string operator()(const ReaderError::Read& e) const { return e.text; }
    std::string operator()(const ReaderError::Closed&) const {
      return std::string(GAME_PROCESS_NAME) + " closed during the read";
    }
  };
  return std::visit(Visitor{}, error.value);
}

}  // namespace qz::reader
