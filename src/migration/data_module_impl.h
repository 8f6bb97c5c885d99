// The inside of TDM1, shared by the files that implement its methods.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "fbclient/firebird.h"
#include "migration/data_module.h"

namespace tb {

struct TDM1::Impl {
  fb::Credentials credentials;  // from the connection lines
  std::string databaseName;     // the path given to OpenDataBase
  std::string whyNotOpened;     // why it did not open; empty when it did
  // Declared after the attachment so that they end before it.
  fb::Attachment database;
  fb::Transaction trRead;
  fb::Transaction trWrite;
  // The catalogue questions of the open database, each prepared at its first
  // asking, and the one read-only transaction they are asked in until the
  // database is closed. Only RDB$ tables: a statement kept on a user table
  // would keep the table in use, and the chain's changes to it would wait.
  fb::Transaction trCatalogue;
  std::map<std::string, fb::Statement> catalogue;
};

// Upper-cases the letters a to z and nothing else.
std::string UpperAZ(std::string text);

// The first field of the first row; null when there is none.
SqlValue FirstField(const std::vector<SqlRow>& rows);

// Closes the connection however the work on a database ends; a failure of
// the work passes on.
class CloseGuard {
 public:
  explicit CloseGuard(TDM1& dm) : dm_(dm) {}
  ~CloseGuard() {
    try {
      dm_.CloseDataBase();
    } catch (...) {
      // The work's own failure (if any) is the one that matters.
    }
  }
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

 private:
  TDM1& dm_;
};

// Commits the read transaction; when even that fails it is rolled back.
void CommitReadQuietly(TDM1& dm);
void RollbackWriteQuietly(TDM1& dm);

// The write pattern for one change: the statements run in order in the write
// transaction, which is then committed. On a failure the transaction is rolled
// back, the failed statement is shown in diagnostic mode, and the result is
// false.
bool RunWriteChange(TDM1& dm, std::initializer_list<SqlLines> statements);
bool RunWrite(TDM1& dm, const SqlLines& sql, const SqlParams& params = {});

}  // namespace tb
