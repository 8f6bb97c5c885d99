// The world of a data-module test: a TestEnv with the connection lines of
// installation 7, the operation counter at 0, the server's version taken as
// checked (a test of the check sets FirebirdVersion to 0), and a recorder of
// every statement the data module sends.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "migration/data_module.h"
#include "migration/progress.h"
#include "support/db_scratch.h"
#include "support/test_env.h"

namespace tb::test {

// (Header only: the helpers library does not link the data module.)

// Records what the data module sends while it lives.
class SqlRecorder {
 public:
  SqlRecorder() {
    env().OnSqlSent = [this](const SqlLines& lines) { sent.push_back(lines); };
  }
  ~SqlRecorder() { env().OnSqlSent = nullptr; }
  SqlRecorder(const SqlRecorder&) = delete;
  SqlRecorder& operator=(const SqlRecorder&) = delete;

  std::vector<SqlLines> sent;

  // Everything but reads (statements whose first line begins with SELECT):
  // what changes schema or data.
  std::vector<SqlLines> Changes() const {
    std::vector<SqlLines> changes;
    for (const auto& s : sent)
      if (s.empty() || s.front().rfind("SELECT", 0) != 0) changes.push_back(s);
    return changes;
  }
  // The first line of each change, for compact assertions.
  std::vector<std::string> ChangeHeads() const {
    std::vector<std::string> heads;
    for (const auto& s : Changes()) heads.push_back(s.empty() ? std::string() : s.front());
    return heads;
  }
  void Clear() { sent.clear(); }
};

class ModuleWorld {
 public:
  ModuleWorld() : savedVersion_(FirebirdVersion), savedKolvo_(KolvoOperation) {
    env().Setting.DbUserParam = "user_name=" + DbUser(7);
    env().Setting.DbPasswordParam = "password=" + DbPassword(7);
    env().Progress.SetMaximum(549);
    env().Progress.SetPosition(0);
    FirebirdVersion = 30;
    KolvoOperation = 0;
  }
  ~ModuleWorld() {
    FirebirdVersion = savedVersion_;
    KolvoOperation = savedKolvo_;
    env().ServerVersionSource = nullptr;
  }
  ModuleWorld(const ModuleWorld&) = delete;
  ModuleWorld& operator=(const ModuleWorld&) = delete;

  // The three temporary orders databases as small files in the test's
  // folder, for the module to remove when it is made.
  void PlaceTemporaryOrders() {
    auto& f = env().Setting.File;
    f.OrdersTMPDb = t.Path("Orders/TMP/OrdersTMP.fdb");
    f.OrdersTMP2Db = t.Path("Orders/TMP/OrdersTMP2.fdb");
    f.OrdersTMP3Db = t.Path("Orders/TMP/OrdersTMP3.fdb");
    for (const auto* p : {&f.OrdersTMPDb, &f.OrdersTMP2Db, &f.OrdersTMP3Db}) t.WriteFile(*p, "x");
  }

  TestEnv t;
  SqlRecorder sql;

 private:
  std::int32_t savedVersion_;
  std::int32_t savedKolvo_;
};

// A data module on one scratch database made for the test.
class ModuleOnScratch : public ::testing::Test {
 protected:
  void Open(const std::vector<std::string>& setup = {}) {
    db.emplace(w.t.Path("scratch.fdb"), setup);
    dm.emplace();
    ASSERT_TRUE(dm->OpenDataBase(db->Path()));
    w.sql.Clear();
  }
  void Insert(const std::string& sql) { dm->ExecWrite({sql}), dm->CommitWrite(); }

  ModuleWorld w;
  std::optional<ScratchDatabase> db;
  std::optional<TDM1> dm;  // goes before the database
};

}  // namespace tb::test
