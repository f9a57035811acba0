#pragma once
// What the tests of qzdev share: the tool of this build, and the build key
// of the client the fake game stands in for.

#include <string>

namespace qz::test {

inline const std::string QZDEV = std::string(QZ_BIN_DIR) + "/qzdev";
inline const std::string QZDEV_BUILD = "a0a46287a6a8";

}  // namespace qz::test
