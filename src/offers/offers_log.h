#pragma once
// Where the offers code reports failures that must never pass silently (a
// book that could not be saved, a damaged book set aside): the reader log's
// "offers" section, whose lines read "error: offers: <text>" and repeat at
// most once a minute. Texts name files and errors only: amounts and
// purchase contents never reach a log.

#include <functional>
#include <string_view>

namespace qz::app::offers {

using OffersLog = std::function<void(std::string_view text)>;

// The program's sink until the reader log takes the section over: the
// program's diagnostic log, with the section's prefix.
void log_to_diagnostics(std::string_view text);

}  // namespace qz::app::offers
