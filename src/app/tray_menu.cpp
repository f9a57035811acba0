#include "src/app/tray_menu.h"

namespace qz::app::program {

std::vector<platform::TrayItem> tray_items(std::string_view lang) {
  if (lang == "en") return {{"open", "Open Quorvane Zeveru"}, {"quit", "Quit"}};
  return {{"open", "Открыть помощник"}, {"quit", "Выход"}};
}

}  // namespace qz::app::program
