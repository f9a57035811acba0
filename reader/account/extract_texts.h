#pragma once
// What the user sees of the full account read: the Russian text of each
// stage (sent to the pages while read_box reads) and of each failure.

#include <functional>
#include <string>
#include <string_view>

#include "reader/memory/progress.h"
#include "reader/session/reader_error.h"

namespace qz::reader {

// Receives the text of each stage; may be called from several scan workers at once.
using ProgressText = std::function<void(std::string_view text)>;

// The user's text of a stage ("Открываю игру (только чтение)…" ...); the
// byte counts of the scans are not shown.
std::string_view extract_progress_text(const ExtractProgress& progress);
// Hands the stage's text to the callback (nothing when there is none).
void report_extract_progress(const ProgressText& callback, const ExtractProgress& progress);
// The user's text of a failed read: three errors have their own texts, the
// others follow "Не удалось прочитать аккаунт: " with the reader's text.
std::string account_failure_text(const ReaderError& error);

}  // namespace qz::reader
