// A fresh Firebird database for one test: created in a folder of the test as
// the suite's user tb5.7 (the owner, so that the updater may alter it), set up
// with the given statements, dropped when the object goes.
#pragma once

#include <string>
#include <vector>

#include "fbclient/firebird.h"

namespace tb::test {

// The suite's database user and the password the catalogue builds for
// installation number n ("%08X" of n*n*n in 32 bits).
std::string DbUser(int installationNumber = 7);
std::string DbPassword(int installationNumber = 7);
fb::Credentials DbCredentials(int installationNumber = 7);

// The version record as the suite keeps it, at the given level.
std::vector<std::string> VersionRecord(int level, int build = 0, int version = 700);

class ScratchDatabase {
 public:
  // `path` may lie in a folder that does not exist yet. `host` empty: the
  // embedded engine; otherwise "HOST[/PORT]" of a server.
  explicit ScratchDatabase(std::string path, const std::vector<std::string>& setup = {},
                           std::string host = {});
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Path() const { return path_; }

  // Each statement in its own committed transaction, on a connection of its
  // own that is closed again (the database may be open elsewhere in-process).
  void Exec(const std::vector<std::string>& statements) const;
  std::vector<fb::Row> Query(const std::string& sql, const fb::Params& params = {}) const;
  // The first field of the first row as an integer (null and no row: 0).
  long long Scalar(const std::string& sql, const fb::Params& params = {}) const;

  // Catalogue facts, read on a fresh connection.
  bool HasTable(const std::string& upperName) const;
  bool HasColumn(const std::string& upperTable, const std::string& upperColumn) const;
  bool HasGenerator(const std::string& upperName) const;
  bool HasTrigger(const std::string& upperName) const;
  // Column names in their order, upper case.
  std::vector<std::string> Columns(const std::string& upperTable) const;
  // The table's current format version (grows with ADD, DROP, type changes).
  int FormatVersion(const std::string& upperTable) const;

 private:
  fb::Attachment Connect() const;
  std::string path_;
  std::string host_;
};

}  // namespace tb::test
