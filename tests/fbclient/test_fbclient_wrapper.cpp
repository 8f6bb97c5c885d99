// The wrapper against the embedded engine: statements with positional
// parameters both ways, blobs, the transaction guard, errors with the
// server's text, the service manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fbclient/firebird.h"
#include "support/db_scratch.h"
#include "support/test_env.h"

namespace tb::fb {
namespace {

class WrapperTest : public ::testing::Test {
 protected:
  test::TestEnv t;
  test::ScratchDatabase db{t.Path("w.fdb"),
                           {"CREATE TABLE T (I INTEGER, S VARCHAR(20), D NUMERIC(8,2), "
                            "F DOUBLE PRECISION, B BLOB SUB_TYPE 1, DT DATE, C CHAR(4))"}};
  Attachment Open() { return Attachment::Open(db.Path(), test::DbCredentials()); }
};

TEST_F(WrapperTest, ParametersRoundTripIncludingNullAndBlob) {
  Attachment a = Open();
  Transaction tr(a, TransactionOptions::WriteConsistency());
  Statement insert(a, tr, "INSERT INTO T (I, S, D, F, B, DT, C) VALUES (?, ?, ?, ?, ?, ?, ?)");
  EXPECT_FALSE(insert.ReturnsRows());
  EXPECT_EQ(insert.ParamCount(), 7u);
  // Texts are converted by the server to the parameter's type.
  insert.Execute(tr, {std::int64_t{42}, std::string("abc"), 12.5, 0.25,
                      std::string(70000 / 10, 'x'), std::string("2024-12-25"), std::string("ab")});
  insert.Execute(tr, {Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}});
  insert.Free();
  tr.Commit();

  Transaction rd(a, TransactionOptions::ReadCommittedNoWait(true));
  Statement select(a, rd, "SELECT I, S, D, F, B, DT, C FROM T ORDER BY I NULLS LAST");
  EXPECT_TRUE(select.ReturnsRows());
  const auto rows = select.Query(rd);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Value{std::int64_t{42}});
  EXPECT_EQ(rows[0][1], Value{std::string("abc")});
  EXPECT_EQ(rows[0][2], Value{12.5});  // scaled numbers read as floating point
  EXPECT_EQ(rows[0][3], Value{0.25});
  EXPECT_EQ(std::get<std::string>(rows[0][4]).size(), 7000u);
  EXPECT_EQ(rows[0][5], Value{std::string("2024-12-25")});
  EXPECT_EQ(rows[0][6], Value{std::string("ab  ")});  // CHAR keeps its padding
  for (const auto& v : rows[1]) EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
}

TEST_F(WrapperTest, TransactionRollsBackUnlessCommitted) {
  Attachment a = Open();
  {
    Transaction tr(a, TransactionOptions::WriteConsistency());
    a.Execute(tr, "INSERT INTO T (I) VALUES (1)");
  }
  {
    Transaction tr(a, TransactionOptions::WriteConsistency());
    a.Execute(tr, "INSERT INTO T (I) VALUES (2)");
    tr.Commit();
    EXPECT_FALSE(tr.Active());
  }
  a.Detach();
  EXPECT_EQ(db.Scalar("SELECT LIST(I) FROM T"), 2);
}

TEST_F(WrapperTest, TransactionOptionsReachTheServer) {
  Attachment a = Open();
  Attachment b = Open();
  {
    Transaction tr(a, TransactionOptions::WriteConsistency());
    a.Execute(tr, "INSERT INTO T (I) VALUES (1)");
    tr.Commit();
  }
  Transaction readOnly(a, TransactionOptions::ReadCommittedNoWait(true));
  EXPECT_THROW(a.Execute(readOnly, "INSERT INTO T (I) VALUES (2)"), Error);

  // An uncommitted change in one attachment: a nowait transaction of the
  // other gets the conflict at once instead of waiting for it.
  Transaction holder(b, TransactionOptions::ReadCommittedNoWait());
  b.Execute(holder, "UPDATE T SET I = 3");
  Transaction noWait(a, TransactionOptions::ReadCommittedNoWait());
  try {
    a.Execute(noWait, "UPDATE T SET I = 4");
    FAIL() << "no conflict";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("conflict"), std::string::npos) << e.what();
  }
  // Read committed with record versions reads the last committed value.
  EXPECT_EQ(Statement(a, noWait, "SELECT I FROM T").Query(noWait)[0][0], Value{std::int64_t{1}});
}

// Error codes of the status vector, as the client library numbers them.
constexpr std::intptr_t kDsqlError = 335544569;        // "Dynamic SQL Error"
constexpr std::intptr_t kTableUnknown = 335544580;     // "Table unknown"
constexpr std::intptr_t kUniqueViolation = 335544665;  // "violation of PRIMARY or UNIQUE KEY"
constexpr std::intptr_t kNoDuplicates = 335544349;     // "attempt to store duplicate value"

bool HasCode(const Error& e, std::intptr_t code) {
  return std::find(e.Codes().begin(), e.Codes().end(), code) != e.Codes().end();
}

TEST_F(WrapperTest, ErrorsCarryTheServerTextAndSqlCode) {
  db.Exec({"CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY)"});
  Attachment a = Open();
  Transaction tr(a, TransactionOptions::WriteConsistency());
  try {
    Statement s(a, tr, "SELECT X FROM NO_SUCH_TABLE");
    FAIL() << "prepare succeeded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Table unknown\n-NO_SUCH_TABLE"), std::string::npos)
        << e.what();
    EXPECT_EQ(e.SqlCode(), -204);
    EXPECT_EQ(e.SqlState(), "42S02");
    ASSERT_FALSE(e.Codes().empty());
    EXPECT_EQ(e.Codes().front(), kDsqlError);
    EXPECT_TRUE(HasCode(e, kTableUnknown));
  }
  // A parameter count that does not match is refused, not read past.
  Statement s(a, tr, "SELECT I FROM T WHERE I = ?");
  EXPECT_THROW(s.Query(tr, {}), Error);

  EXPECT_THROW(Attachment::Open(t.Path("missing.fdb"), test::DbCredentials()), Error);
  Attachment closed;
  EXPECT_FALSE(closed.Ping());
  EXPECT_THROW(Transaction(closed, TransactionOptions::WriteConsistency()), Error);

  // A call after a successful prepare fails just as loudly.
  Statement insert(a, tr, "INSERT INTO K (ID) VALUES (?)");
  insert.Execute(tr, {std::int64_t{1}});
  try {
    insert.Execute(tr, {std::int64_t{1}});
    FAIL() << "duplicate key stored";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY"), std::string::npos)
        << e.what();
    EXPECT_EQ(e.SqlState(), "23000");
    EXPECT_TRUE(HasCode(e, kUniqueViolation));
  }
}

// A commit that fails (a unique index over duplicates fails only there)
// leaves the transaction open, as the server keeps it: it can be rolled back.
TEST_F(WrapperTest, FailedCommitKeepsTheTransactionForItsRollback) {
  db.Exec({"INSERT INTO T (I) VALUES (1)", "INSERT INTO T (I) VALUES (1)"});
  Attachment a = Open();
  Transaction tr(a, TransactionOptions::WriteConsistency());
  a.Execute(tr, "CREATE UNIQUE INDEX T_I ON T (I)");
  try {
    tr.Commit();
    FAIL() << "index over duplicates committed";
  } catch (const Error& e) {
    EXPECT_TRUE(HasCode(e, kNoDuplicates)) << e.what();
  }
  EXPECT_TRUE(tr.Active());
  tr.Rollback();
  EXPECT_FALSE(tr.Active());
  a.Detach();
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'T_I'"), 0);
}

// Owners moved around, assigned over and dropped end each object once:
// the transaction assigned over is rolled back (its row lock is gone), and
// nothing stays attached (the database can be dropped at the end).
TEST_F(WrapperTest, OwnersEndTheirObjectsThroughMoves) {
  db.Exec({"CREATE TABLE K (ID INTEGER NOT NULL PRIMARY KEY)"});
  {
    Attachment first = Open();
    Attachment a = std::move(first);
    Transaction tr(a, TransactionOptions::WriteConsistency());
    a.Execute(tr, "INSERT INTO K (ID) VALUES (1)");
    Transaction moved(std::move(tr));
    EXPECT_FALSE(tr.Active());
    // The insert above is rolled back here, not left pending.
    moved = Transaction(a, TransactionOptions::ReadCommittedNoWait());

    Attachment other = Open();
    Transaction otherTr(other, TransactionOptions::ReadCommittedNoWait());
    EXPECT_NO_THROW(other.Execute(otherTr, "INSERT INTO K (ID) VALUES (1)"));
    otherTr.Commit();
    // An attachment assigned over is detached.
    other = Open();

    std::vector<Statement> statements;
    for (int i = 0; i < 5; ++i)
      statements.emplace_back(a, moved, "SELECT ID FROM K WHERE ID > " + std::to_string(i));
    Statement select = std::move(statements.front());
    statements.erase(statements.begin());
    ResultSet rows = select.Open(moved);
    ResultSet kept = std::move(rows);
    EXPECT_FALSE(rows.Fetch());
    ASSERT_TRUE(kept.Fetch());
    EXPECT_EQ(kept.Current()[0], Value{std::int64_t{1}});
    rows = std::move(kept);  // moved back over an empty one
    statements.clear();
  }
  Attachment last = Open();
  EXPECT_NO_THROW(last.DropDatabase());
  EXPECT_FALSE(last.IsOpen());
}

TEST_F(WrapperTest, PingAnswersWhileAttached) {
  Attachment a = Open();
  EXPECT_TRUE(a.Ping());
  a.Detach();
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(a.Ping());
}

// What the operator reads when a database does not open: the reason in
// words, through the embedded engine and through a server.
TEST(WhyNotOpened, NamesTheReasonInTheOperatorsWords) {
  test::TestEnv t;
  t.WriteFile(t.Path("junk.fdb"), std::string(8192, 'x'));
  const char* host = std::getenv("TB_TEST_FB_HOST");
  struct Case {
    std::string connection;
    Credentials credentials;
    const char* says;
  };
  std::vector<Case> cases = {
      {t.Path("junk.fdb"), test::DbCredentials(), "файл не является базой данных или повреждён"},
      {t.Path("missing.fdb"), test::DbCredentials(), "файла нет"},
      {"127.0.0.1/1:" + t.Path("junk.fdb"), test::DbCredentials(), "сервер Firebird не отвечает"},
  };
  if (host && *host) {
    cases.push_back({ConnectionString(host, t.Path("junk.fdb")),
                     {test::DbCredentials().user, "not-the-password"},
                     "сервер не принял имя пользователя или пароль"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    try {
      Attachment::Open(c.connection, c.credentials).Detach();
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(WhyNotOpened(e), c.says) << e.what();
    }
  }
}

TEST(ConnectionNames, HostPrefixesPathAndServiceManager) {
  EXPECT_EQ(ConnectionString("", "/d/Base.fdb"), "/d/Base.fdb");
  EXPECT_EQ(ConnectionString("127.0.0.1/3055", "/d/Base.fdb"), "127.0.0.1/3055:/d/Base.fdb");
  EXPECT_EQ(ServiceManagerName(""), "service_mgr");
  EXPECT_EQ(ServiceManagerName("srv"), "srv:service_mgr");
}

TEST(ServiceManager, EmbeddedEngineReportsItsVersion) {
  Service s = Service::Attach("service_mgr", test::DbCredentials());
  const std::string version = s.ServerVersion();
  EXPECT_NE(version.find("Firebird 3"), std::string::npos) << version;
}

// The embedded engine's words when its lock folder is closed to the user, as
// isql-fb shows them for a user outside the group firebird.
TEST(EngineFolder, IsReadFromTheDeniedDirective) {
  const struct {
    const char* text;
    std::optional<std::string> folder;
  } cases[] = {
      {"operating system directive access failed\n-Permission denied\n-/tmp/firebird/",
       "/tmp/firebird/"},
      {"operating system directive access failed\n-Permission denied", ""},
      {"operating system directive access failed\n-No such file or directory\n-/tmp/x/",
       std::nullopt},
      {"I/O error during \"open\" operation for file \"/d/Base.fdb\"\n-Error while trying to "
       "open file\n-Permission denied",
       std::nullopt},
      {"file /d/Base.fdb is not a valid database", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeniedEngineFolder(Error(c.text)), c.folder) << c.text;
  }
}

}  // namespace
}  // namespace tb::fb
