#pragma once
// A fixed environment for code that reads the process environment through a
// core::EnvLookup (folders, the single-instance socket, the autostart entry).

#include <map>
#include <optional>
#include <string>

#include "core/folders.h"

namespace qz::test {

inline core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace qz::test
