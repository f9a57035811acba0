#pragma once
// The exchange rate (roubles per unit of the price currency) the spending
// limit's tests convert at.

namespace qz::app::limit::fixtures {

inline constexpr double RATE = 82.1386;

}  // namespace qz::app::limit::fixtures
