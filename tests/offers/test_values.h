#pragma once
// Values the offers' tests share (their sources compile as one unit, so
// each name is defined once, here): the settings' defaults as stored, an
// account key and the shop fixture's read time.

#include <cstdint>
#include <string>

namespace qz::app::offers::test_values {

inline constexpr const char* DEFAULTS =
    R"({"consent":false,"consent_t":null,"currency":"both","scale":"both","mode":"mid","auto_open":true,)"
    R"("ingame":false,"cards":true})";
inline const std::string KEY = "0123456789abcdef";
inline constexpr std::int64_t NOW = 1714521600;  // 2024-05-01 00:00 UTC

}  // namespace qz::app::offers::test_values
