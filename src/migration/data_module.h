// TDM1: the short-lived data module through which all database work of the
// updater goes. One instance per call: created, one method called, freed.
// It holds one Firebird connection that is pointed at one database after
// another, a read and a write transaction, and the service-manager client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "installation/checks.h"

namespace tb {

// The lowest level f_miniServicePack reports when no database could be opened.
inline constexpr int kNoDatabaseLevel = 2147483647;

// Process-wide: the server's version times ten once checked, -1 when its
// version text was not a number, 0 while unchecked.
extern std::int32_t FirebirdVersion;

// The servers the run can work on. The chain's own statements are plain DDL
// and DML that any Firebird takes, but the run around it needs the
// monitoring tables (Firebird 2.1, on-disk structure 11.1): MON$ATTACHMENTS
// tells who else is attached before the first change and before each step,
// MON$DATABASE the structure and size of each database for the pre-flight
// and the backup. On an older server the run cannot keep others out, so it
// says so and asks nothing. From 2.1 to below 2.5 the operator is warned and
// asked; a Yes goes on.
inline constexpr std::int32_t kOldestServer = 21;
inline constexpr std::int32_t kRecommendedServer = 25;

// A wait for others that ran out (users who stayed attached, a lock held
// longer than env().WaitSeconds) or that the operator interrupted. It ends
// the step at once: it is no std::exception, so that no handler of a
// statement's failure takes it for one and goes on to the next statement or
// records the step. Nothing of the step's open transaction is committed.
struct WaitEnded {
  std::string message;  // what it waited on, for the operator
  bool stopRequested = false;
};

// Raised when the embedded engine cannot use its lock folder (it belongs to
// the group firebird and the user is not in it): no database can be opened,
// so this is not one database that does not open. The text is one line that
// names the folder and the remedy.
struct EngineFolderDenied : std::runtime_error {
  explicit EngineFolderDenied(const std::string& folder);
};

// Statement text as lines; the failure messages show each line followed by CR LF.
using SqlLines = std::vector<std::string>;
// A positional parameter or a field value: null, integer, floating point or text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;
using SqlRow = std::vector<SqlValue>;

// Integer reading of a field as the suite reads it (null and missing read as 0).
std::int64_t AsInteger(const SqlValue& v);
std::string AsText(const SqlValue& v);

// The text of a statement as the failure messages show it: each line + "\r\n".
std::string SqlText(const SqlLines& lines);

// The statement's lines joined, with each named parameter (":p0", ":name")
// replaced by `value(n)`, n counting them in their order of appearance.
// Quoted texts and names are left alone, and so are procedural bodies, where
// ":name" is a variable.
std::string ReplaceNamedParameters(const SqlLines& sql,
                                   const std::function<std::string(std::size_t)>& value);

// The figure of a server-version text: the part after the last blank as a
// number times ten, rounded ("... Firebird 2.5" -> 25); -1 when not a number.
std::int32_t ServerVersionFigure(const std::string& versionText);

// True when the server-side orders database takes part (its path is known).
bool ServerOrdersUsed();

class TDM1 {
 public:
  // Runs DataModuleCreate. Throws InstallationDeclined on a No to the old-server question.
  TDM1();
  // A module that only looks (the plan): it deletes no temporary orders
  // database and asks no question about an old server, whose version it
  // still reads for the verdicts.
  struct LookOnly {};
  explicit TDM1(LookOnly);
  ~TDM1();
  TDM1(const TDM1&) = delete;
  TDM1& operator=(const TDM1&) = delete;

  // --- connection module
  void DataModuleCreate();
  bool OpenDataBase(const std::string& path);
  // Why the last OpenDataBase returned false, in the operator's words
  // (fb::WhyNotOpened); empty after one that opened.
  const std::string& WhyNotOpened() const;
  // Whether the engine takes `path` as a file name, asked by opening it
  // (nothing is made there): nullopt when it does, else the engine's words.
  // Only a server refuses, when its locale cannot spell the path.
  std::optional<std::string> FileNameRefused(const std::string& path);
  void CloseDataBase();   // IBDatabase1.Close
  bool ConnectionLive();  // the live-connection test
  const std::string& DatabaseName() const;
  // The keepers. While keeping is on, the first opening of each database
  // also opens an idle attachment that holds it open until ReleaseKept, so
  // that the many openings of a run cost little; embedded, it also gives the
  // database a small page cache and a cooperative garbage collector.
  static void KeepDatabasesOpen(bool on);
  // The keeper of the database open now, opened (keeping on or off) when it
  // has none; returns its attachment id.
  std::int64_t KeepAttachment();
  // Detaches every keeper: nothing of this process holds a database file
  // open once no module is open either. While keeping is on, the next
  // opening of a database makes it a new keeper.
  static void ReleaseKept();
  // The attachment ids of the keepers held now.
  static const std::vector<std::int64_t>& KeptIds();
  // The attachment id of the keeper of the database named last to
  // OpenDataBase, or nullopt when it has none. Attachment ids are counted per
  // database: another database's keeper may share this number with a user.
  std::optional<std::int64_t> KeeperId() const;

  // --- the service manager, as the connection's user: Firebird's own backup
  // and restore of a database (a path as the engine or server sees it).
  // `line` gets each line the service reports. Both throw fb::Error.
  using ServiceLines = std::function<void(const std::string&)>;
  // `skipData`: as fb::Service::Backup's.
  void BackupDatabase(const std::string& path, const std::string& file, const ServiceLines& line,
                      const std::string& skipData = "");
  void RestoreDatabase(const std::string& file, const std::string& path, bool replace,
                       const ServiceLines& line);
  // Single-user shutdown of a database no one is attached to (fb::Error when
  // someone is), and back online.
  void ShutDownDatabase(const std::string& path);
  void BringDatabaseOnline(const std::string& path);

  // --- version record
  int control_Version();
  bool control_Build(int version, int level, int build);
  void aaWrite_ServicePack(int level);
  void aaWrite_Build(int build);
  bool aaRead_ServicePack(const std::string& path, int& version, int& level, int& build);
  void install_SP(int newLevel, int requiredLevel);
  int f_miniServicePack();

  // --- schema inspection
  bool bbColumnControl(const std::string& table, const std::string& column);
  bool bbTableControl(const std::string& table);
  void ccTableRowNULL(const std::string& table);

  // --- table and column operations
  void aaTableGeneratorAdd(const std::string& table, const std::string& key, int start);
  void aaTableAdd(const std::string& table, const std::string& columns, const std::string& key,
                  int start);
  void aaColumnAdd(const std::string& t, const std::string& c, const std::string& code,
                   int position);
  void aaColumnDelete(const std::string& t, const std::string& c);
  void aaTableDelete(const std::string& table);
  void aaColumnPereName(const std::string& t, const std::string& oldName,
                        const std::string& newName);
  void aaColumnPereType(const std::string& t, const std::string& c, const std::string& code);
  void bbColumnPereNumber(const std::string& t, const std::string& c, int position);
  void aaIndexAdd(const std::string& table, const std::string& column, const std::string& kind);

  // --- service-pack steps
  bool z_SP_01();
  bool z_SP_02();
  bool z_SP_03();
  bool z_SP_04();
  bool z_SP_04_1();
  bool z_SP_04_3();
  bool z_SP_05();
  bool z_SP_06();
  bool z_SP_06_1();
  bool z_SP_06_2();
  bool z_SP_06_3();
  bool z_SP_08();
  bool z_SP_08_1();
  bool z_SP_08_2();
  bool z_SP_08_3();
  bool z_SP_08_4();
  bool z_SP_08_5();
  bool z_SP_08_6();
  bool z_SP_08_7();
  bool z_SP_08_8();
  bool z_SP_08_9();
  bool z_SP_09();
  bool z_SP_09_1();
  bool z_SP_10();
  bool z_SP_10_1();
  bool z_SP_11();
  bool z_SP_11_1();
  bool z_SP_12();
  bool z_SP_12_1();
  bool z_SP_12_2();

  // --- the SQL patterns, for the data fixes of the steps. All throw
  // fb::Error (src/fbclient) on a failure; the caller rolls back and reports.
  // Read pattern (IBQueryRead on IBTrRead): every row of the result.
  std::vector<SqlRow> QueryRead(const SqlLines& sql, const SqlParams& params = {});
  // The same, row by row as they are fetched, for results too large to hold
  // whole: `each` gets every row in order. The caller commits as after
  // QueryRead; an exception from `each` ends the read and passes on.
  void QueryReadEach(const SqlLines& sql, const SqlParams& params,
                     const std::function<void(const SqlRow&)>& each);
  void CommitRead();
  void RollbackRead();
  // A question to the catalogue (RDB$ tables only, never a user table): as
  // the read pattern, but prepared once for the open database and asked in
  // one read-committed transaction that lasts until it is closed, so there
  // is nothing to commit. Throws fb::Error.
  std::vector<SqlRow> QueryCatalogue(const SqlLines& sql, const SqlParams& params = {});
  // Write pattern (IBQueryWrite on IBTrWrite, started when not active); no commit.
  void ExecWrite(const SqlLines& sql, const SqlParams& params = {});
  std::vector<SqlRow> QueryWrite(const SqlLines& sql, const SqlParams& params = {});
  // The same, row by row, in the write transaction.
  void QueryWriteEach(const SqlLines& sql, const SqlParams& params,
                      const std::function<void(const SqlRow&)>& each);
  // Starts the write transaction with `tables` reserved for it alone: a data
  // fix that reads rows and writes them elsewhere waits here for every user
  // who is changing them, so that its snapshot holds their last committed
  // state. No write transaction may be active.
  void BeginWriteReserving(const std::vector<std::string>& tables);
  void CommitWrite();
  void RollbackWrite();
  bool WriteActive() const;
  // Plain-statement pattern (IBSqlWrite on IBTrWrite): prepared once, executed per row.
  class Prepared {
   public:
    virtual ~Prepared() = default;
    virtual void Execute(const SqlParams& params) = 0;
  };
  std::unique_ptr<Prepared> PrepareWrite(const SqlLines& sql);

  // The SQL failure message: database name, "\r\r", the statement's lines.
  void ShowSqlFailure(const SqlLines& sql);
  // The same, only when DiagnosticMode is on.
  void ShowSqlFailureIfDiagnostic(const SqlLines& sql);
  // The plain-statement pattern's message: "Error\r" + the statement's lines.
  void ShowPlainFailure(const SqlLines& sql);

  struct Impl;

 private:
  void ReadCredentials();
  // Reads the server's version once per process (FirebirdVersion); with
  // `ask`, an old one makes the operator choose. False when the server could
  // not be asked.
  bool CheckServerVersion(bool ask);
  std::unique_ptr<Impl> d_;
};

}  // namespace tb
