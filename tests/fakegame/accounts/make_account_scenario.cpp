// make_account_scenario FOLDER [HEROES ARTIFACTS RELICS [SEED]]: writes a
// generated account as a fake game scenario (scenario.json and its
// GameAssembly.dll) and the document a read of it must answer
// (expected.json, without meta's extracted_at, timings and fingerprint).
// Run the fake game on it with: fakegame FOLDER/scenario.json

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/digest.h"
#include "tests/fakegame/accounts/account_model.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5 && argc != 6) {
    std::cerr << "usage: make_account_scenario FOLDER [HEROES ARTIFACTS RELICS [SEED]]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  int counts[3] = {1000, 10000, 1000};
  std::uint32_t seed = 1;
  for (int i = 0; i < 3 && argc >= 5; ++i) counts[i] = std::atoi(argv[2 + i]);
  if (argc == 6) seed = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
  for (int c : counts) {
    if (c < 0 || c > 1'000'000) {
      std::cerr << "make_account_scenario: counts must lie between 0 and 1000000\n";
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string dll = "stand-in GameAssembly.dll, seed " + std::to_string(seed) + "\n";
  const auto account = qz::test::generate_account(counts[0], counts[1], counts[2], seed);
  const auto build = qz::core::sha256_hex(dll).substr(0, 12);
  std::ofstream(folder / "GameAssembly.dll", std::ios::binary) << dll;
  std::ofstream(folder / "scenario.json", std::ios::binary)
      << qz::core::write_compact(qz::test::account_scenario(account));
  std::ofstream(folder / "expected.json", std::ios::binary)
      << qz::core::write_pretty(qz::test::expected_account_document(account, build)) << "\n";
  if (!std::filesystem::exists(folder / "expected.json")) {
    std::cerr << "make_account_scenario: cannot write into " << folder << "\n";
    return 1;
  }
  std::cout << "build " << build << "\n";
  return 0;
}
