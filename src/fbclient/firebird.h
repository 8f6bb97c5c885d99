// A thin RAII wrapper of the Firebird OO API: attachments, transactions,
// statements with positional parameters, the service manager. Every failure
// of the client library becomes one exception, tb::fb::Error, that carries the
// server's text. Only api.h (private to this folder) includes the API itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fbclient/error.h"
#include "fbclient/handle.h"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IService;
class IBlob;
}  // namespace Firebird

namespace tb::fb {

namespace detail {
// How an owner ends the object it still holds when it lets go of it (on
// destruction or assignment): an attachment or a service is detached, a
// transaction rolled back, a statement freed, a cursor or blob closed. When
// that fails the reference is released instead; nothing is thrown.
struct EndObject {
  void operator()(Firebird::IAttachment* attachment) const noexcept;
  void operator()(Firebird::ITransaction* transaction) const noexcept;
  void operator()(Firebird::IStatement* statement) const noexcept;
  void operator()(Firebird::IResultSet* cursor) const noexcept;
  void operator()(Firebird::IBlob* blob) const noexcept;
  void operator()(Firebird::IService* service) const noexcept;
};
}  // namespace detail

// Sole owner of an object that must be ended, not only released.
template <class T>
using Owned = Ref<T, detail::EndObject>;

// The folder of the engine's "operating system directive access failed ...
// Permission denied": the embedded engine's lock folder, which belongs to the
// group firebird, when the user is not in it ("" when the text names none).
// Nullopt for any other error.
std::optional<std::string> DeniedEngineFolder(const Error& error);

// A parameter or field value: null, integer, floating point or text. Dates
// and times are read as text; blobs are read whole as text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Params = std::vector<Value>;
using Row = std::vector<Value>;

struct Credentials {
  std::string user;
  std::string password;
};

// A statement or commit that gave up waiting on a lock (lock time-out).
bool IsLockTimeout(const Error& error);
// A file name the server could not put into its own character set: a server
// running in a locale without Cyrillic, given a Cyrillic path.
bool IsUntransliterable(const Error& error);

// Why a database did not open, in the operator's words: another program
// holds it, no rights to the file, not a database, a server that does not
// answer… Only an error the words do not cover quotes the engine's first line.
std::string WhyNotOpened(const Error& error);

// "path" for the embedded engine (host empty), "HOST:path" through a server;
// host may carry a port as "127.0.0.1/3055".
std::string ConnectionString(const std::string& host, const std::string& path);
// "service_mgr" or "HOST:service_mgr".
std::string ServiceManagerName(const std::string& host);

struct TransactionOptions {
  enum class Isolation { Consistency, Concurrency, ReadCommitted };
  Isolation isolation = Isolation::Concurrency;
  bool recVersion = true;  // read committed only
  bool wait = true;
  bool readOnly = false;
  // Tables reserved for protected writing when the transaction starts: it
  // waits for every other writer of them to end before its snapshot is
  // taken, so that what it reads is what it then writes over.
  std::vector<std::string> reserveForWrite;
  // With wait: how long one statement or commit waits on a lock another
  // attachment holds before it fails with a lock time-out (IsLockTimeout);
  // 0 waits without limit.
  int lockTimeoutSeconds = 0;

  // "read_committed", "rec_version", "nowait"; write unless readOnly.
  static TransactionOptions ReadCommittedNoWait(bool readOnly = false);
  // "write", "consistency": waits on lock conflicts, each wait at most
  // lockTimeoutSeconds (0: without limit).
  static TransactionOptions WriteConsistency(int lockTimeoutSeconds = 0);
};

class Transaction;

// The special members of the classes below are defaulted where the API's
// types are complete (their .cpp files): the members own the objects.
class Attachment {
 public:
  Attachment() noexcept;
  static Attachment Open(const std::string& connection, const Credentials& credentials);
  // The same with per-database settings in the form of firebird.conf lines
  // (isc_dpb_config). The engine takes them from the attachment that opens
  // the database, when no other attachment has it open: they hold for every
  // later attachment until the last one detaches.
  static Attachment Open(const std::string& connection, const Credentials& credentials,
                         const std::string& settings);
  // Dialect 3; pageSize 0 takes the server's default.
  static Attachment Create(const std::string& connection, const Credentials& credentials,
                           int pageSize = 0);
  Attachment(Attachment&& other) noexcept;
  // The attachment held before is detached.
  Attachment& operator=(Attachment&& other) noexcept;
  // Detaches; an error on the way is swallowed.
  ~Attachment();

  bool IsOpen() const { return static_cast<bool>(handle_); }
  void Detach();        // throws Error; the handle is released either way
  void DropDatabase();  // throws Error; the handle is released either way
  // A short database-information request (the base level); false when the
  // server does not answer.
  bool Ping();
  // The attachment's number on the server (CURRENT_CONNECTION, the
  // MON$ATTACHMENT_ID of monitoring), asked without a statement.
  std::int64_t Id();
  // Convenience: prepare, execute once and free, in the given transaction.
  void Execute(Transaction& tr, const std::string& sql, const Params& params = {});

  Firebird::IAttachment* Handle() const { return handle_.get(); }

 private:
  explicit Attachment(Firebird::IAttachment* adopted) noexcept;
  Owned<Firebird::IAttachment> handle_;
};

// Rolls back on destruction unless committed or rolled back before.
class Transaction {
 public:
  Transaction() noexcept;
  Transaction(Attachment& attachment, const TransactionOptions& options);
  Transaction(Transaction&& other) noexcept;
  // The transaction held before is rolled back.
  Transaction& operator=(Transaction&& other) noexcept;
  ~Transaction();

  bool Active() const { return static_cast<bool>(handle_); }
  // On a failure the transaction stays active (as the server keeps it), so
  // that the caller can roll it back.
  void Commit();
  // Releases the handle even when the server reports an error.
  void Rollback();

  Firebird::ITransaction* Handle() const { return handle_.get(); }

 private:
  Owned<Firebird::ITransaction> handle_;
};

class ResultSet;

// Prepared once, executed many times with positional parameters.
class Statement {
 public:
  Statement() noexcept;
  Statement(Attachment& attachment, Transaction& tr, const std::string& sql);
  Statement(Statement&& other) noexcept;
  // The statement held before is freed.
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  bool IsPrepared() const { return static_cast<bool>(handle_); }
  // True for a statement that returns rows.
  bool ReturnsRows() const;
  unsigned ParamCount() const;
  // Executes a statement that returns no rows; a select is opened and closed.
  void Execute(Transaction& tr, const Params& params = {});
  ResultSet Open(Transaction& tr, const Params& params = {});
  // Every row of the result.
  std::vector<Row> Query(Transaction& tr, const Params& params = {});
  // Frees the statement on the server (needed before DDL on its tables).
  void Free() noexcept;

 private:
  Ref<Firebird::IAttachment> attachment_;  // for the cursors' blobs
  Owned<Firebird::IStatement> handle_;
  Ref<Firebird::IMessageMetadata> outMeta_;  // coerced to the types of Value
};

class ResultSet {
 public:
  ResultSet() noexcept;
  ResultSet(ResultSet&& other) noexcept;
  // The cursor held before is closed.
  ResultSet& operator=(ResultSet&& other) noexcept;
  ~ResultSet();

  // Reads the next row into Current(); false at the end.
  bool Fetch();
  const Row& Current() const { return row_; }
  void Close();

 private:
  friend class Statement;
  // Blobs are read in the cursor's own attachment and transaction: held
  // here too, so that a cursor never reads through an object gone before it.
  Ref<Firebird::IAttachment> attachment_;
  Ref<Firebird::ITransaction> transaction_;
  Ref<Firebird::IMessageMetadata> meta_;
  Owned<Firebird::IResultSet> handle_;
  std::vector<unsigned char> buffer_;
  Row row_;
};

// A client of the server's service manager.
class Service {
 public:
  Service() noexcept;
  static Service Attach(const std::string& name, const Credentials& credentials);
  Service(Service&& other) noexcept;
  // The service attachment held before is detached.
  Service& operator=(Service&& other) noexcept;
  ~Service();

  bool IsAttached() const { return static_cast<bool>(handle_); }
  // The server-version text, e.g. "LI-V3.0.11.33637 Firebird 3.0".
  std::string ServerVersion();
  // Firebird's own backup of `database` (a path as the server sees it) into
  // `file`, read back as it is written so that an unreadable page fails it.
  // `line` gets each line the service reports as it goes. Throws Error with
  // the service's text when it fails. `skipData`: a SIMILAR TO pattern of
  // tables whose rows are left out (their definitions stay); empty: none.
  using LineSink = std::function<void(const std::string&)>;
  void Backup(const std::string& database, const std::string& file, const LineSink& line,
              const std::string& skipData = "");
  // Restores `file` into `database`, which must not exist unless `replace`.
  void Restore(const std::string& file, const std::string& database, bool replace,
               const LineSink& line);
  // Takes `database` to single-user shutdown at once: it fails (Error) when
  // anyone is attached, and afterwards one attachment of the owner or SYSDBA
  // is let in and no other.
  void ShutDownSingle(const std::string& database);
  // Brings a database that is shut down back online. Throws Error, also when
  // it is online already.
  void BringOnline(const std::string& database);
  void Detach() noexcept;

 private:
  explicit Service(Firebird::IService* adopted) noexcept;
  void SetMode(const std::string& database, unsigned char which, unsigned char mode);
  Owned<Firebird::IService> handle_;
};

}  // namespace tb::fb
