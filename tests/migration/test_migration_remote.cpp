// The remote path through a real Firebird server on 127.0.0.1 (started by
// the test harness, tests/support/fbserver.sh): HOST:path connections, the
// version check over the service manager, refused credentials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "migration/data_module.h"
#include "migration/progress.h"
#include "support/db_module.h"

namespace tb {
namespace {

class Remote : public ::testing::Test {
 protected:
  // The test is skipped unless TB_TEST_FB_HOST names a server. The host goes into
  // env().FirebirdHost, and the scratch database is made there with version record 4 and a STOCK
  // table.
  void SetUp() override {
    const char* host = std::getenv("TB_TEST_FB_HOST");
    if (!host || !*host) GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset)";
    env().FirebirdHost = host;
    FirebirdVersion = 0;
    w.PlaceTemporaryOrders();
    db.emplace(w.t.Path("Base.fdb"),
               With(test::VersionRecord(4), {"CREATE TABLE STOCK (KodMaterial INT)"}), host);
  }
  // With appends b to its own copy of a and returns it.
  static std::vector<std::string> With(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // Only the first temporary database is checked. Its removal shows the version check succeeded.
  bool TempLeft() { return w.t.Files.FileExists(env().Setting.File.OrdersTMPDb); }

  test::ModuleWorld w;
  std::optional<test::ScratchDatabase> db;
};

TEST_F(Remote, ChecksTheServerAndWorksOnHostPaths) {
  TDM1 dm;
  EXPECT_EQ(FirebirdVersion, 30);
  EXPECT_FALSE(TempLeft());
  ASSERT_TRUE(dm.OpenDataBase(db->Path()));
  EXPECT_EQ(dm.control_Version(), 4);
  // aaColumnAdd and aaWrite_ServicePack each count one operation, so KolvoOperation reaches 2.
  dm.aaColumnAdd("STOCK", "KodBuch_2", "i", 1);
  dm.aaWrite_ServicePack(5);
  EXPECT_EQ(KolvoOperation, 2);
  dm.CloseDataBase();
  EXPECT_EQ(db->Columns("STOCK"), (std::vector<std::string>{"KODBUCH_2", "KODMATERIAL"}));
  EXPECT_EQ(db->Scalar("SELECT ServicePack FROM tb_Setting"), 5);
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

TEST_F(Remote, RefusedCredentialsAreSilentAndTheNextModuleChecksAgain) {
  // With a wrong password the check fails silently: the version stays 0, the temporary database
  // stays, and OpenDataBase returns false.
  env().Setting.DbPasswordParam = "password=WRONG";
  {
    TDM1 dm;
    EXPECT_EQ(FirebirdVersion, 0);
    EXPECT_TRUE(TempLeft());
    EXPECT_FALSE(dm.OpenDataBase(db->Path()));
  }
  // The right password lets the next module check again and open the database.
  env().Setting.DbPasswordParam = "password=" + test::DbPassword(7);
  {
    TDM1 dm;
    EXPECT_EQ(FirebirdVersion, 30);
    EXPECT_FALSE(TempLeft());
    EXPECT_TRUE(dm.OpenDataBase(db->Path()));
  }
  EXPECT_TRUE(w.t.Ui.messages.empty());
  EXPECT_TRUE(w.t.Ui.questions.empty());
}

// Another installation's user may read the database but not alter it: the
// primitive fails on the server's refusal and is not counted.
TEST_F(Remote, AnotherUsersChangeIsRefusedAndNotCounted) {
  // Installation 8's credentials can open the database, but the server refuses the ALTER.
  // Diagnostic mode shows the path and the statement, and KolvoOperation stays 0.
  env().Setting.DbUserParam = "user_name=" + test::DbUser(8);
  env().Setting.DbPasswordParam = "password=" + test::DbPassword(8);
  env().Setting.DiagnosticMode = true;
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db->Path()));
  dm.aaColumnAdd("STOCK", "KodBuch_2", "i", 0);
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_EQ(w.t.Ui.messages, std::vector<std::string>{db->Path() + "\r\rALTER TABLE STOCK\r\n"
                                                                   "ADD KodBuch_2 INTEGER\r\n"});
  dm.CloseDataBase();
  EXPECT_FALSE(db->HasColumn("STOCK", "KODBUCH_2"));
}

}  // namespace
}  // namespace tb
