// The wrapper against the embedded engine: statements with positional
// parameters both ways, blobs, the transaction guard, errors with the
// server's text, the service manager.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST_F(WrapperTest, ErrorsCarryTheServerTextAndSqlCode) {
  Attachment a = Open();
  Transaction tr(a, TransactionOptions::WriteConsistency());
  try {
    Statement s(a, tr, "SELECT X FROM NO_SUCH_TABLE");
    FAIL() << "prepare succeeded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    EXPECT_EQ(e.SqlCode(), -204);
    EXPECT_EQ(e.SqlState(), "42S02");
  }
  // A parameter count that does not match is refused, not read past.
  Statement s(a, tr, "SELECT I FROM T WHERE I = ?");
  EXPECT_THROW(s.Query(tr, {}), Error);

  EXPECT_THROW(Attachment::Open(t.Path("missing.fdb"), test::DbCredentials()), Error);
  Attachment closed;
  EXPECT_FALSE(closed.Ping());
  EXPECT_THROW(Transaction(closed, TransactionOptions::WriteConsistency()), Error);
}

TEST_F(WrapperTest, PingAnswersWhileAttached) {
  Attachment a = Open();
  EXPECT_TRUE(a.Ping());
  a.Detach();
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(a.Ping());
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
