#pragma once
// The updater's commands (update_check, update_install), its background
// check and its part of the start-up.

#include <filesystem>
#include <memory>
#include <optional>

#include "core/folders.h"
#include "src/shell/registry.h"
#include "src/updater/updater.h"

namespace qz::app::updater {

void register_updater_commands(shell::CommandTable& table, std::shared_ptr<Updater> updater);

// The files the updater keeps: its settings (roaming folder) and the note
// of the binary an update replaced (data root).
std::optional<std::filesystem::path> update_settings_file(const core::Folders& folders);
std::optional<std::filesystem::path> leftover_record_file(const core::Folders& folders);

// At start: removes the previous binary the last update left and the
// partial downloads of killed installs, and nothing else.
void clean_up_after_update(const core::Folders& folders);

// Starts the background check of the program's updater (first round 10 s
// after start, then 6 hours after each round ends); stopped on orderly exit.
void start_update_checker();

}  // namespace qz::app::updater
