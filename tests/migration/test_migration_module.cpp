// The data module's creation (server version check once per process, the
// temporary order databases), OpenDataBase, and its failure messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "migration/data_module.h"
#include "support/db_module.h"

namespace tb {
namespace {

using Texts = std::vector<std::string>;

// ServerVersionFigure reads the text after the last blank as a number with at most one dot and
// gives ten times it, rounded; anything else gives -1. "WI-V2.1.7 Firebird 2.1" gives "2.1", so
// 21. "x 2.25" gives 22.5, which rounds to even, so 22.
TEST(ServerVersionFigure, LastBlankSeparatedPartTimesTen) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"LI-V3.0.11.33637 Firebird 3.0", 30},
      {"WI-V2.1.7 Firebird 2.1", 21},
      {"WI-V2.5.9 Firebird 2.5", 25},
      {"2.5", 25},
      {"abc", -1},
      {"Firebird 3.0.11", -1},  // two dots: not a number
      {"Firebird ", -1},        // nothing after the last blank
      {"", -1},
      {"x 2.25", 22},  // halves round to even
      {"x 4", 40},
  };
  // Streaming the input text makes a failing case name itself.
  for (const auto& [text, figure] : cases) EXPECT_EQ(ServerVersionFigure(text), figure) << text;
}

// Each test starts with FirebirdVersion at 0, so the constructor's check runs again, and with the
// three temporary order databases in place, so their removal can be seen.
class Module : public ::testing::Test {
 protected:
  Module() {
    // The tests show that once this is nonzero, including -1 for an unreadable answer, no later
    // module asks the server again. Setting 30 beforehand, as later tests do, gives the module a
    // recent version so the constructor goes on to remove the temporary databases.
    FirebirdVersion = 0;
    w.PlaceTemporaryOrders();
  }
  // Which of the three temporary databases are still there.
  std::vector<bool> TempLeft() {
    // The order is OrdersTMPDb, OrdersTMP2Db, OrdersTMP3Db. It is the order removal stops in.
    const auto& f = env().Setting.File;
    return {w.t.Files.FileExists(f.OrdersTMPDb), w.t.Files.FileExists(f.OrdersTMP2Db),
            w.t.Files.FileExists(f.OrdersTMP3Db)};
  }
  // Plays a server with the given version text; counts the questions to it.
  void PlayServer(std::string text) {
    // The text is captured by value, so the source stays valid after PlayServer returns. The user
    // and password it is given are kept so the tests can check what the module sent.
    env().ServerVersionSource = [this, text](const std::string& user, const std::string& password) {
      ++asked;
      lastUser = user;
      lastPassword = password;
      return text;
    };
  }

  test::ModuleWorld w;
  int asked = 0;
  std::string lastUser, lastPassword;
};

// In the UI messages a '\r' ends a line and "\r\r" leaves a blank line between parts.
const std::string kWarning21 =
    "У Вас устаревшая версия Firebird 2.1\r\r"
    "Новую версию Firebird 2.5 можно приобрести у разработчика\r"
    "БЕСПЛАТНО (т.е. на халяву)\r\r"
    "PS. Работоспособность программы \"Тамбрис\"\r"
    "на старом Firebird не гарантируется";

// No answer is queued, so the question counts as Yes. The first module then warns, asks, and
// removes all three temporary databases.
TEST_F(Module, OldServerIsWarnedAboutOncePerProcess) {
  PlayServer("WI-V2.1.7 Firebird 2.1");
  { TDM1 dm; }
  EXPECT_EQ(lastUser, "tb5.7");
  EXPECT_EQ(lastPassword, "00000157");
  EXPECT_EQ(FirebirdVersion, 21);
  EXPECT_EQ(w.t.Ui.messages, Texts{kWarning21});
  ASSERT_EQ(w.t.Ui.questions.size(), 1u);
  EXPECT_EQ(w.t.Ui.questions[0].text, "Продолжить установку?");
  EXPECT_EQ(w.t.Ui.questions[0].caption, kAppTitle);
  EXPECT_EQ(TempLeft(), (std::vector<bool>{false, false, false}));

  { TDM1 dm; }
  // The second module sees the stored 21 and neither asks the server nor warns again.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(w.t.Ui.messages.size(), 1u);
  EXPECT_EQ(w.t.Ui.questions.size(), 1u);
}

TEST_F(Module, NoToTheOldServerQuestionStopsBeforeAnyChange) {
  PlayServer("WI-V2.1.7 Firebird 2.1");
  w.t.Ui.answers.push_back(false);
  // The No makes the constructor throw before the temporary databases are touched.
  EXPECT_THROW(TDM1 dm, InstallationDeclined);
  EXPECT_EQ(TempLeft(), (std::vector<bool>{true, true, true}));
}

// A server without the monitoring tables the run needs: said once, with
// no question whose Yes could not be kept, and the program ends before any
// change as after a No.
TEST_F(Module, AServerTheRunCannotWorkOnIsNamedOnceAndNotAskedAbout) {
  // Version 2.0 is below what the run accepts. The constructor shows one message and asks nothing,
  // then throws as it does after a No.
  PlayServer("WI-V2.0.7 Firebird 2.0");
  EXPECT_THROW(TDM1 dm, InstallationDeclined);
  ASSERT_EQ(w.t.Ui.messages.size(), 1u);
  // rfind at position 0 is a prefix test: the message must begin with this text.
  EXPECT_EQ(
      w.t.Ui.messages[0].rfind("Установка невозможна\rУ Вас устаревшая версия Firebird 2.0\r", 0),
      0u)
      << w.t.Ui.messages[0];
  // The message also names the lowest server version the run accepts.
  EXPECT_NE(w.t.Ui.messages[0].find("Firebird 2.1 или новее"), std::string::npos);
  EXPECT_TRUE(w.t.Ui.questions.empty());
  EXPECT_EQ(TempLeft(), (std::vector<bool>{true, true, true}));
}

// A recent version and an unreadable one both pass with no message. Each is asked once for two
// modules.
TEST_F(Module, RecentOrUnreadableVersionPassesSilentlyAndIsNotAskedAgain) {
  for (const auto& [text, figure] :
       std::vector<std::pair<std::string, int>>{{"WI-V2.5.9 Firebird 2.5", 25}, {"abc", -1}}) {
    FirebirdVersion = 0;
    asked = 0;
    PlayServer(text);
    { TDM1 dm; }
    { TDM1 dm; }
    EXPECT_EQ(FirebirdVersion, figure);
    EXPECT_EQ(asked, 1) << text;
  }
  EXPECT_TRUE(w.t.Ui.messages.empty());
  EXPECT_TRUE(w.t.Ui.questions.empty());
}

TEST_F(Module, FailedCheckIsSilentKeepsTheTemporaryDatabasesAndIsRepeated) {
  // A source that throws leaves FirebirdVersion at 0. Nothing is shown, and the temporary
  // databases stay.
  env().ServerVersionSource = [this](const std::string&, const std::string&) -> std::string {
    ++asked;
    throw std::runtime_error("connection refused");
  };
  { TDM1 dm; }
  EXPECT_EQ(FirebirdVersion, 0);
  EXPECT_EQ(TempLeft(), (std::vector<bool>{true, true, true}));
  // The next module asks again, so asked becomes 2. This time it succeeds and removes the
  // temporary databases.
  PlayServer("LI-V3.0.11.33637 Firebird 3.0");
  { TDM1 dm; }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(FirebirdVersion, 30);
  EXPECT_EQ(TempLeft(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// With no PlayServer the environment's own source answers: the embedded engine gives 30.
TEST_F(Module, EmbeddedServiceManagerAnswersTheCheck) {
  { TDM1 dm; }
  EXPECT_EQ(FirebirdVersion, 30);
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// A busy temporary database stays, and so do all after it in TempLeft's order. A busy TMP2 leaves
// {false, true, true}.
TEST_F(Module, RemovalStopsAtTheFirstTemporaryDatabaseThatStays) {
  FirebirdVersion = 30;
  const auto& f = env().Setting.File;
  struct Case {
    const std::string* busy;
    std::vector<bool> left;
  };
  const Case cases[] = {{&f.OrdersTMPDb, {true, true, true}},
                        {&f.OrdersTMP2Db, {false, true, true}},
                        {&f.OrdersTMP3Db, {false, false, true}}};
  for (const Case& c : cases) {
    w.PlaceTemporaryOrders();
    w.t.Files.MakeBusy(*c.busy);
    { TDM1 dm; }
    EXPECT_EQ(TempLeft(), c.left) << *c.busy;
    w.t.Files.ClearBusy(*c.busy);
  }
  // A missing one counts as removed.
  std::filesystem::remove(f.OrdersTMPDb);
  { TDM1 dm; }
  // A temporary database already gone does not stop the removal of the others.
  EXPECT_EQ(TempLeft(), (std::vector<bool>{false, false, false}));
}

// OpenDataBase returns false without any message. A missing file keeps the connection already
// open. A file that is not a database drops it, and control_Version then reads -1.
TEST_F(Module, OpenDataBaseRefusesMissingFilesAndNonDatabasesSilently) {
  FirebirdVersion = 30;
  test::ScratchDatabase db(w.t.Path("Base.fdb"), test::VersionRecord(3));
  // 8192 bytes of 'j' make a file that exists but is no database.
  w.t.WriteFile(w.t.Path("junk.fdb"), std::string(8192, 'j'));
  TDM1 dm;
  EXPECT_FALSE(dm.ConnectionLive());
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  // A missing file leaves the open connection as it was.
  EXPECT_FALSE(dm.OpenDataBase(w.t.Path("missing.fdb")));
  EXPECT_TRUE(dm.ConnectionLive());
  EXPECT_EQ(dm.DatabaseName(), db.Path());
  EXPECT_EQ(dm.control_Version(), 3);
  EXPECT_FALSE(dm.OpenDataBase(w.t.Path("junk.fdb")));
  EXPECT_FALSE(dm.ConnectionLive());
  EXPECT_EQ(dm.control_Version(), -1);
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

TEST_F(Module, ConnectionKilledFromOutsideIsNotLiveAndReadsAsUnreadable) {
  FirebirdVersion = 30;
  test::ScratchDatabase db(w.t.Path("Base.fdb"), test::VersionRecord(3));
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  ASSERT_EQ(dm.control_Version(), 3);
  // Deleting from MON$ATTACHMENTS ends every attachment other than the helper's own, the module's
  // included. control_Version then gives -1 instead of throwing.
  db.Exec({"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"});
  EXPECT_EQ(dm.control_Version(), -1);
  EXPECT_FALSE(dm.ConnectionLive());
  EXPECT_TRUE(w.t.Ui.messages.empty());
  // The module is still usable.
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  EXPECT_EQ(dm.control_Version(), 3);
}

TEST_F(Module, FailureMessagesShowTheDatabaseAndEachLine) {
  FirebirdVersion = 30;
  test::ScratchDatabase db(w.t.Path("Orders.fdb"));
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  const SqlLines sql = {"UPDATE O_K", "SET NORMHOUR = NORMHOUR * 100"};
  // Outside diagnostic mode this shows nothing.
  dm.ShowSqlFailureIfDiagnostic(sql);
  EXPECT_TRUE(w.t.Ui.messages.empty());
  dm.ShowPlainFailure(sql);
  env().Setting.DiagnosticMode = true;
  dm.ShowSqlFailureIfDiagnostic(sql);
  // The plain failure begins with "Error". The diagnostic one begins with the database path and a
  // blank line. In both, each SQL line ends with "\r\n".
  EXPECT_EQ(w.t.Ui.messages,
            (Texts{"Error\rUPDATE O_K\r\nSET NORMHOUR = NORMHOUR * 100\r\n",
                   db.Path() + "\r\rUPDATE O_K\r\nSET NORMHOUR = NORMHOUR * 100\r\n"}));
}

TEST_F(Module, PlainStatementRunsOncePreparedForManyRows) {
  FirebirdVersion = 30;
  test::ScratchDatabase db(w.t.Path("Orders.fdb"), {"CREATE TABLE O_K (Kod INT, Name VARCHAR(5))"});
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  const SqlLines insert = {"INSERT INTO O_K (Kod, Name)", "VALUES (:p0, :p1)"};
  // One prepared statement runs for each row. Each Execute, the failing one too, reports the same
  // lines to w.sql.sent, so three are recorded.
  auto statement = dm.PrepareWrite(insert);
  statement->Execute({std::int64_t{1}, std::string("a")});
  // An empty SqlValue is taken as the Name of the second row, which is counted below.
  statement->Execute({std::int64_t{2}, SqlValue{}});
  // Eight characters overflow VARCHAR(5): the Execute throws and no row is added, so the count
  // stays 2.
  EXPECT_THROW(statement->Execute({std::int64_t{3}, std::string("too long")}), std::exception);
  statement.reset();
  dm.CommitWrite();
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM O_K"), 2);
  EXPECT_EQ(w.sql.sent, (std::vector<SqlLines>{insert, insert, insert}));
}

TEST_F(Module, NamedParametersBecomePositionalOutsideQuotesAndProceduralBodies) {
  FirebirdVersion = 30;
  test::ScratchDatabase db(w.t.Path("Orders.fdb"),
                           {"CREATE TABLE O_K (Kod INT, Name VARCHAR(10), Copy INT)"});
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  dm.ExecWrite({"CREATE TRIGGER BI_O_K FOR O_K ACTIVE BEFORE INSERT POSITION 0 AS",
                "DECLARE VARIABLE v INT;", "BEGIN", "v = NEW.Kod * 2;", "NEW.Copy = :v;", "END"});
  dm.CommitWrite();
  // Only :p0 is bound: ':p1 "x"' is inside quotes and is stored as text.
  dm.ExecWrite({"INSERT INTO O_K (Kod, Name)", "VALUES (:p0, ':p1 \"x\"')"}, {std::int64_t{21}});
  dm.CommitWrite();
  EXPECT_EQ(
      dm.QueryRead({"SELECT Kod, Name, Copy FROM O_K WHERE Name=:p0"}, {std::string(":p1 \"x\"")}),
      (std::vector<SqlRow>{{std::int64_t{21}, std::string(":p1 \"x\""), std::int64_t{42}}}));
  dm.CommitRead();
}

TEST_F(Module, RowByRowReadGivesWhatTheWholeReadGivesAndStopsWithItsReader) {
  FirebirdVersion = 30;
  test::ScratchDatabase db(
      w.t.Path("Orders.fdb"),
      {"CREATE TABLE p_Razmer (NOM INT, Razmer INT, vid VARCHAR(1))",
       "INSERT INTO p_Razmer VALUES (5, 3, 'A')", "INSERT INTO p_Razmer VALUES (6, NULL, 'A')",
       "INSERT INTO p_Razmer VALUES (7, 40, 'B')"});
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  struct Case {
    std::string kind;
    std::size_t rows;
  };
  // Kind A matches NOM 5 and 6, the latter with a NULL Razmer. B matches only 7, and C matches
  // nothing.
  for (const Case& c : {Case{"A", 2}, Case{"B", 1}, Case{"C", 0}}) {
    SCOPED_TRACE(c.kind);
    const SqlLines select = {"SELECT NOM, Razmer", "FROM p_Razmer", "WHERE vid=:p0 ORDER BY NOM"};
    std::vector<SqlRow> seen;
    dm.QueryReadEach(select, {c.kind}, [&](const SqlRow& r) { seen.push_back(r); });
    EXPECT_EQ(seen.size(), c.rows);
    EXPECT_EQ(seen, dm.QueryRead(select, {c.kind}));
    dm.CommitRead();
  }

  // A reader that gives up ends the read; the connection reads on afterwards.
  int calls = 0;
  // The reader's exception comes out of QueryReadEach after the first row, so no further rows are
  // read.
  EXPECT_THROW(dm.QueryReadEach({"SELECT NOM FROM p_Razmer"}, {},
                                [&](const SqlRow&) {
                                  ++calls;
                                  throw std::invalid_argument("not an integer");
                                }),
               std::invalid_argument);
  EXPECT_EQ(calls, 1);
  // The read is rolled back after the failure, and the next read on the same module counts all 3
  // rows.
  dm.RollbackRead();
  EXPECT_EQ(AsInteger(dm.QueryRead({"SELECT COUNT(*) FROM p_Razmer"}).at(0).at(0)), 3);
  dm.CommitRead();
}

}  // namespace
}  // namespace tb
