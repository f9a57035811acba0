#include "src/offers/offers_log.h"

#include <string>

#include "core/ui_log.h"

namespace qz::app::offers {

void log_to_diagnostics(std::string_view text) { core::log_diag("error: offers: " + std::string(text)); }

}  // namespace qz::app::offers
