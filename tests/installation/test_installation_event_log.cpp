/*
 * Drives ZapisLog against a scratch folder and checks the exact text it appends to the log. Each
 * line is a timestamp, a code padded to three characters and the event's text, and a run start is
 * preceded by a blank line. Log() reads the file back through a Windows-1251 to UTF-8 conversion,
 * so the expectations can be written as UTF-8. Further tests cover when the folder is made,
 * failing writes and the table that EventLineText draws on.
 */
#include <gtest/gtest.h>

#include <set>

#include "installation/installation_all.h"
#include "platform/text.h"
#include "support/test_env.h"

namespace tb {
namespace {

class EventLogTest : public testing::Test {
 protected:
  // The log name holds a space and the folder holds Cyrillic. The folder is not created here, so
  // the first write decides whether it appears.
  EventLogTest() {
    env().Setting.Dir.DirInfo = t.Path("data/Версия/700/Info/");
    env().Setting.File.LogFile = env().Setting.Dir.DirInfo + "Register 2024.log";
    env().ProgramPath = "/opt/Тамбрис/upgrade_7_12_h";
  }
  std::string Log() const {
    return platform::FromCp1251(test::TestEnv::ReadFile(env().Setting.File.LogFile));
  }
  test::TestEnv t;
};

TEST_F(EventLogTest, LinesOfTheCodesTheUpdaterLogs) {
  struct Step {
    std::int32_t code, subCode;
  } steps[] = {{0, 0},   {3, 0},    {9, 0},   {1, 0},   {812, 5}, {101, 7},
               {101, 0}, {9901, 3}, {501, 0}, {105, 4}, {4000, 0}};
  for (const Step& s : steps) {
    // A sub-code of zero leaves the stored one untouched. The second 101 prints 0 because the
    // first 101 cleared its 7.
    if (s.subCode) env().Setting.ErrorSubCode = s.subCode;
    ZapisLog(s.code);
  }
  // Three codes print the sub-code, in three forms: 812 as "№ 5", 101 as " 7" and 9901 as "-3".
  // Code 105 prints only the program name, and 0 and 4000 each get a blank line first.
  EXPECT_EQ(Log(),
            "\r\n"
            "25.12.2024 14:03:07: *000 \r\n"
            "25.12.2024 14:03:07: *003 upgrade 7.10 h\r\n"
            "25.12.2024 14:03:07: *009 Закрытие программы upgrade 7.10 h\r\n"
            "25.12.2024 14:03:07: *001 Запуск программы: /opt/Тамбрис/upgrade_7_12_h\r\n"
            "25.12.2024 14:03:07: *812 upgrade 7.10 h. База извлечена. № 5\r\n"
            "25.12.2024 14:03:07: *101  7\r\n"
            "25.12.2024 14:03:07: *101  0\r\n"
            "25.12.2024 14:03:07: *9901 -3\r\n"
            "25.12.2024 14:03:07: *501 upgrade 7.10 h\r\n"
            "25.12.2024 14:03:07: *105 upgrade 7.10 h\r\n"
            "\r\n"
            "25.12.2024 14:03:07: *4000 upgrade 7.10 h\r\n");
  // Only the first 101 had a sub-code to show; 105 shows nothing.
  EXPECT_EQ(t.Ui.messages,
            std::vector<std::string>{"Произошла ошибка. Код: 101-7\r\rПроверьте по таблице кодов"});
  EXPECT_EQ(env().Setting.ErrorSubCode, 4) << "only 101..104 clear the sub-code";
}

TEST_F(EventLogTest, TheFileIsWindows1251WithShortCodesPadded) {
  t.Clock.now = {2025, 1, 2, 3, 4, 5};
  ZapisLog(0);
  ZapisLog(9);
  ZapisLog(61);
  // The padding counts characters, and "-5" is two of them, so one zero goes in front, giving
  // "0-5".
  ZapisLog(-5);
  // Compared as raw bytes, without the conversion Log() applies.
  EXPECT_EQ(test::TestEnv::ReadFile(env().Setting.File.LogFile),
            "\r\n02.01.2025 03:04:05: *000 \r\n"
            "02.01.2025 03:04:05: *009 \xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5 "
            "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB upgrade 7.10 h\r\n"
            "02.01.2025 03:04:05: *061 upgrade 7.10 h\r\n"
            "02.01.2025 03:04:05: *0-5 upgrade 7.10 h\r\n");
}

TEST_F(EventLogTest, OnlyTheStartOfARunMakesTheFolder) {
  // 4000, like 0, starts a run: it makes the folder and writes the blank line before its own line.
  EXPECT_THROW(ZapisLog(3), platform::FileError) << "no folder, and 3 does not make it";
  EXPECT_FALSE(t.Files.DirectoryExists(env().Setting.Dir.DirInfo));
  ZapisLog(4000);
  EXPECT_EQ(Log(), "\r\n25.12.2024 14:03:07: *4000 upgrade 7.10 h\r\n");
}

TEST_F(EventLogTest, AFolderThatCannotBeMadeMeansNoLineAndNoError) {
  // A plain file stands where a folder must go, so the folder cannot be made.
  t.WriteFile(t.Path("blocker"), "");
  env().Setting.Dir.DirInfo = t.Path("blocker/Info/");
  env().Setting.File.LogFile = env().Setting.Dir.DirInfo + "Register 2024.log";
  EXPECT_NO_THROW(ZapisLog(0));
  EXPECT_FALSE(t.Files.FileExists(env().Setting.File.LogFile));
}

TEST_F(EventLogTest, AFullDiskIsReportedToTheCaller) {
  ZapisLog(0);
  const std::string before = test::TestEnv::ReadFile(env().Setting.File.LogFile);
  // Writes fail partway, and the failure reaches the caller. After HealDisk the same file takes
  // new lines, and its earlier content stays as its start.
  t.Files.FailWritesAfter(10);
  EXPECT_THROW(ZapisLog(3), platform::FileError);
  t.Files.HealDisk();
  // The file was closed: the next line can be appended by anyone.
  ZapisLog(4);
  EXPECT_EQ(test::TestEnv::ReadFile(env().Setting.File.LogFile).substr(0, before.size()), before);
}

TEST(EventTable, CodesAreUniqueAndOnlyTheListedRowsCarryWords) {
  std::set<std::int32_t> codes;
  for (const TErrorMessage& row : EventTable()) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
  }
  for (std::int32_t c = 911; c <= 929; ++c) EXPECT_TRUE(codes.count(c)) << c;
  test::TestEnv t;
  // With the sub-code at 2, the cases show which codes carry it and in what form: after "№", after
  // a space, after a minus, or not at all.
  env().Setting.ErrorSubCode = 2;
  struct Case {
    std::int32_t code;
    std::string_view text;
  } cases[] = {{411, "Сервер Firebird отказал в регистрации пользователя"},
               {422, "Папка не создана"},
               {499, "Закрытие программы upgrade 7.10 h"},
               {801, "Склад обновлён. № 2"},
               {120, " 2"},
               {923, " 2"},
               {9904, "-2"},
               {832, "Обслуживание системы НЕ проведено"},
               {113, ""},
               {999, ""},
               {11, "upgrade 7.10 h"},
               {12, "upgrade 7.10 h"}};
  for (const Case& c : cases) EXPECT_EQ(EventLineText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace tb
