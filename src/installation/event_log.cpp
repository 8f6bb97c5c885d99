/*
 * Builds and appends the suite's event-log lines. A code is looked up in a fixed table whose kind
 * says how its text joins the program title, the program path or the current ErrorSubCode;
 * ZapisLog then stamps that text with the clock's date and time and the padded code, and appends
 * it in Windows-1251. ZapisLog reads the shared ErrorSubCode and may clear it, so a caller sets
 * the subcode before logging the event that reports it.
 */
#include "installation/event_log.h"

#include <array>

#include <fmt/format.h>

#include "installation/env.h"
#include "platform/text.h"

namespace tb {
namespace {

constexpr std::string_view kClose = "Закрытие программы";
constexpr std::string_view kNotCreated = "Папка не создана";
constexpr std::string_view kNotRemoved = "Папка не удалена";
constexpr std::string_view kRefused = "Сервер Firebird отказал в регистрации пользователя";

// The rows are searched front to back and the first match wins, so their order is the search
// order, not numeric (999 comes last); a kind-0 row with empty text gives an empty line text.
constexpr std::array<TErrorMessage, 85> kEvents{{
    {0, "", 0},
    {1, "Запуск программы", 11},
    {9, kClose, 10},
    {101, "", 20},
    {111, "", 0},
    {112, "", 0},
    {113, "", 0},
    {120, "", 20},
    {201, "", 20},
    {202, "", 20},
    {203, "", 20},
    {204, "", 20},
    {400, "", 0},
    {410, kRefused, 0},
    {411, kRefused, 0},
    {420, "Установка версии 7.00", 0},
    {421, kNotRemoved, 0},
    {422, kNotCreated, 0},
    {423, kNotCreated, 0},
    {424, kNotCreated, 0},
    {425, "Не переписан файл", 0},
    {426, "Версия 5.01 не прошла диагностику", 0},
    {427, "Версия 7.00 не прошла диагностику", 0},
    {428, "", 0},
    {429, "Версия 7.00 установлена", 0},
    {430, "Создание чистой базы", 0},
    {431, kNotRemoved, 0},
    {432, "База не создалась", 0},
    {433, "База не открылась", 0},
    {441, "", 0},
    {442, "", 0},
    {443, "", 0},
    {444, "", 0},
    {445, "", 0},
    {446, "", 0},
    {449, "Чистая база создана", 0},
    {450, "", 0},
    {491, "", 0},
    {492, "", 0},
    {493, "", 0},
    {494, "", 0},
    {495, "", 0},
    {496, "", 0},
    {499, kClose, 10},
    {500, "", 0},
    {510, "", 0},
    {520, "", 0},
    {530, "", 0},
    {540, "", 0},
    {801, "Склад обновлён. №", 20},
    {802, "Склад НЕ обновлён", 0},
    {810, "База записана в файл. №", 20},
    {811, "База НЕ записана в файл", 0},
    {812, "База извлечена. №", 21},
    {820, "База записана на сайт. №", 20},
    {821, "База НЕ записана на сайт", 0},
    {822, "База записана в сетевую папку. №", 20},
    {823, "База НЕ записана в сетевую папку", 0},
    {830, "Необходимо провести обслуживание системы", 0},
    {831, "Проведено обслуживание системы", 0},
    {832, "Обслуживание системы НЕ проведено", 0},
    {911, "", 0},
    {912, "", 0},
    {913, "", 0},
    {914, "", 0},
    {915, "", 0},
    {916, "", 0},
    {917, "", 0},
    {918, "", 0},
    {919, "", 0},
    {920, "", 0},
    {921, "", 0},
    {922, "", 20},
    {923, "", 20},
    {924, "", 20},
    {925, "", 0},
    {926, "", 0},
    {927, "", 0},
    {928, "", 0},
    {929, "", 0},
    {9901, "", 22},
    {9902, "", 22},
    {9903, "", 22},
    {9904, "", 22},
    {999, "", 0},
}};

// Code 4000 has no row in the table, so its line text is the program title alone.
bool StartsRun(std::int32_t code) {
  return code == 0 || code == 4000;
}

}  // namespace

std::span<const TErrorMessage> EventTable() {
  return kEvents;
}

std::string EventLineText(std::int32_t code) {
  const std::string title = kAppTitle;
  const std::int32_t sub = env().Setting.ErrorSubCode;
  // A code with no row, or a row of an unknown kind, gives the program title alone.
  for (const TErrorMessage& row : kEvents) {
    if (row.code != code) continue;
    switch (row.kind) {
      case 0:
        return std::string(row.text);
      case 10:
        return fmt::format("{} {}", row.text, title);
      case 11:
        return fmt::format("{}: {}", row.text, env().ProgramPath);
      case 20:
        // Example: code 801 with ErrorSubCode 5 gives "Склад обновлён. № 5".
        return fmt::format("{} {}", row.text, sub);
      case 21:
        // Example: code 812 with ErrorSubCode 7 gives "upgrade 7.10 h. База извлечена. № 7".
        return fmt::format("{}. {} {}", title, row.text, sub);
      case 22:
        // The row's text is ignored here: ErrorSubCode 3 gives "-3".
        return fmt::format("-{}", sub);
      default:
        return title;
    }
  }
  return title;
}

void ZapisLog(std::int32_t code) {
  TtbSetting& s = env().Setting;
  platform::FileSystem& files = *env().Files;
  // Only a run's first line creates the Info folder. When that fails, the line is dropped without
  // an error rather than thrown; other codes go straight to AppendFile.
  if (StartsRun(code) && !files.DirectoryExists(s.Dir.DirInfo)) {
    if (!files.ForceDirectories(s.Dir.DirInfo)) return;
  }

  const std::string text = EventLineText(code);

  // The text was built before this point, so a kind-20 line for codes 101..104 still carries the
  // subcode that is cleared here. The message shows before the append, so the operator sees it
  // even if the write then throws.
  if (s.ErrorSubCode > 0 && code > 100 && code < 105) {
    env().Ui->ShowMessage(fmt::format("Произошла ошибка. Код: {}-{}\r\rПроверьте по таблице кодов",
                                      code, s.ErrorSubCode));
    s.ErrorSubCode = 0;
  }

  const platform::LocalDateTime t = env().Clock->Now();
  std::string line;
  if (StartsRun(code)) line = "\r\n";
  // Zeros go in front of the whole text, a minus sign included (-5 gives 0-5).
  std::string codeText = std::to_string(code);
  // Pads to three characters: code 9 gives "009", while 101 and 9901 stay as they are.
  if (codeText.size() < 3) codeText.insert(0, 3 - codeText.size(), '0');
  line += fmt::format("{:02}.{:02}.{:04} {:02}:{:02}:{:02}: *{} {}\r\n", t.day, t.month, t.year,
                      t.hour, t.minute, t.second, codeText, text);
  // The whole line, CR LF included, is converted in one piece, as the suite's log is Windows-1251.
  const std::string bytes = platform::ToCp1251(line);

  // The file object closes itself on every path; a failure goes to the caller.
  auto file = files.AppendFile(s.File.LogFile);
  file->Append(bytes.data(), bytes.size());
  file->Close();
}

}  // namespace tb
