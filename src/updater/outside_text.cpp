#include "src/updater/outside_text.h"

#include "core/text.h"

namespace qz::app::updater {

std::string outside_text(std::string_view text) {
  std::string_view kept = core::take_code_points(text, OUTSIDE_TEXT_MAX_CHARS);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "…";
}

}  // namespace qz::app::updater
