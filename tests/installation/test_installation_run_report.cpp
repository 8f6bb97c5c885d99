#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "installation/env.h"
#include "installation/run_report.h"
#include "support/test_env.h"

namespace tb {
namespace {

using nlohmann::json;

// Every text arrives as it was given, read by a JSON parser that is not ours;
// what is no UTF-8 becomes the replacement character instead of breaking
// the line for every reader.
TEST(RunReport, LinesParseWithEveryTextAsGiven) {
  const struct {
    std::string given, read;
  } cases[] = {
      {"plain", "plain"},
      {"a \"quoted\" \\ back", "a \"quoted\" \\ back"},
      {"lines\r\nand\ttabs", "lines\r\nand\ttabs"},
      {std::string("nul\0and\x01\x1f\x7f", 11), std::string("nul\0and\x01\x1f\x7f", 11)},
      {"Таблица k_Price занята", "Таблица k_Price занята"},
      {"cp1251 \xD2\xE0\xE1", "cp1251 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xD0", "cut \xEF\xBF\xBD"},
      // An overlong form, a surrogate, past U+10FFFF: each byte replaced.
      {"\xC0\xBB", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A character cut after its second byte is one broken character: one
      // replacement, and what follows it is kept.
      {"\xE0\xB8 x \xF0\x9F\x98", "\xEF\xBF\xBD x \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string line =
        report::JsonLine("statement", "2024-12-25T14:03:07",
                         {{"sql", c.given},
                          {"ms", std::int64_t{-3}},
                          {"verified", false},
                          {"codes", std::vector<std::int64_t>{335544569, 335544580}},
                          {"options", std::vector<std::string>{c.given, ""}},
                          {"size_after", report::Value{}}});
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
    const json j = json::parse(line);
    EXPECT_EQ(j["event"], "statement");
    EXPECT_EQ(j["time"], "2024-12-25T14:03:07");
    EXPECT_EQ(j["sql"].get<std::string>(), c.read);
    EXPECT_EQ(j["ms"], -3);
    EXPECT_EQ(j["verified"], false);
    EXPECT_EQ(j["codes"], json({335544569, 335544580}));
    EXPECT_EQ(j["options"][0].get<std::string>(), c.read);
    EXPECT_TRUE(j["size_after"].is_null());
  }
}

// Support reads the lines by eye and with grep: the fields in the order
// given, Cyrillic as it is, numbers as plain digits.
TEST(RunReport, LineIsWrittenInTheOrderGiven) {
  EXPECT_EQ(report::JsonLine("step", "2024-12-25T14:03:07",
                             {{"step", std::string("Пакет обновления 12.2")},
                              {"count", std::int64_t{-9007199254740993}},
                              {"expected", std::int64_t{0}},
                              {"anchor", report::Value{}},
                              {"codes", std::vector<std::int64_t>{}},
                              {"a\tb", std::vector<std::string>{"\b\x1f"}}}),
            "{\"event\":\"step\",\"time\":\"2024-12-25T14:03:07\",\"step\":\"Пакет обновления "
            "12.2\",\"count\":-9007199254740993,\"expected\":0,\"anchor\":null,\"codes\":[],"
            "\"a\\tb\":[\"\\b\\u001f\"]}");
}

TEST(RunReport, PasswordsNeverReachIt) {
  const struct {
    const char* sql;
    const char* reported;
  } cases[] = {
      {"CREATE USER tb5 PASSWORD 'secret'", "CREATE USER tb5 PASSWORD '***'"},
      {"alter user x password  'it''s' firstname 'X'",
       "alter user x password  '***' firstname 'X'"},
      {"CREATE USER a PASSWORD 'p1'; CREATE USER b PASSWORD 'p2'",
       "CREATE USER a PASSWORD '***'; CREATE USER b PASSWORD '***'"},
      {"CREATE USER a PASSWORD 'never closed", "CREATE USER a PASSWORD '***'"},
      {"SELECT Password FROM Users", "SELECT Password FROM Users"},
      {"UPDATE T SET PASSWORDS = 1", "UPDATE T SET PASSWORDS = 1"},
      {"password", "password"},
  };
  for (const auto& c : cases) EXPECT_EQ(report::WithoutPasswords(c.sql), c.reported) << c.sql;
}

// Written as the run goes, one whole line at a time; a run that cannot write
// its report goes on, and the report says where it stopped.
TEST(RunReport, WrittenAsTheRunGoesAndAFailureStopsOnlyTheReport) {
  test::TestEnv t;
  const std::string folder = t.Path("info/");
  ASSERT_TRUE(t.Files.ForceDirectories(folder));
  const std::string first = report::Open(folder);
  EXPECT_EQ(first, folder + "upgrade_7_12_h-2024-12-25_14-03-07.jsonl");
  report::Line("start", {{"installation", std::int64_t{7}}});
  const std::string written = test::TestEnv::ReadFile(first);
  EXPECT_EQ(json::parse(written)["installation"], 7) << "on the disk before the run ends";

  // A second run within the same second keeps the first one's report.
  const std::string second = report::Open(folder);
  EXPECT_EQ(second, folder + "upgrade_7_12_h-2024-12-25_14-03-07-2.jsonl");
  EXPECT_EQ(test::TestEnv::ReadFile(first), written);

  t.Files.FailWritesAfter(0);
  report::Line("end", {});
  EXPECT_FALSE(report::IsOpen());
  EXPECT_FALSE(report::WriteError().empty());
  report::Line("end", {});  // nothing more is tried
  report::Close();
  EXPECT_EQ(test::TestEnv::ReadFile(second), "");
}

}  // namespace
}  // namespace tb
