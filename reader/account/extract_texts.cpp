#include "reader/account/extract_texts.h"

#include <variant>

namespace qz::reader {

std::string_view extract_progress_text(const ExtractProgress& progress) {
  struct Text {
    std::string_view operator()(const ExtractProgress::Opening&) const { return "Открываю игру (только чтение)…"; }
    std::string_view operator()(const ExtractProgress::ClassScan&) const { return "Ищу данные аккаунта…"; }
    std::string_view operator()(const ExtractProgress::ObjectScan&) const { return "Нахожу героев и шмот…"; }
    std::string_view operator()(const ExtractProgress::Reading&) const { return "Читаю героев, вещи, реликвии…"; }
    std::string_view operator()(const ExtractProgress::Done&) const { return "Готово"; }
  };
  return std::visit(Text{}, progress.value);
}

void report_extract_progress(const ProgressText& callback, const ExtractProgress& progress) {
  if (callback) callback(extract_progress_text(progress));
}

std::string account_failure_text(const ReaderError& error) {
  if (error.is<ReaderError::NotRunning>()) return "Игра не запущена";
  if (error.is<ReaderError::NotLoaded>()) return "Игра ещё загружается — дождитесь главного экрана";
  if (error.is<ReaderError::Closed>()) return "Игра закрылась во время чтения";
  if (error.is<ReaderError::UnknownBuild>())
    return "Игра обновилась: ждём обновления данных помощника (обычно 1–2 дня)";
  return "Не удалось прочитать аккаунт: " + format_reader_error(error);
}

}  // namespace qz::reader
