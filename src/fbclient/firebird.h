// A thin RAII wrapper of the Firebird OO API: attachments, transactions,
// statements with positional parameters, the service manager. Every failure
// of the client library becomes one exception, tb::fb::Error, that carries the
// server's text. Only api.h (private to this folder) includes the API itself.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IService;
}  // namespace Firebird

namespace tb::fb {

class Error : public std::runtime_error {
 public:
  Error(const std::string& message, int sqlCode = 0, std::string sqlState = {})
      : std::runtime_error(message), sqlCode_(sqlCode), sqlState_(std::move(sqlState)) {}
  // The server's text, lines joined by "\n".
  const char* Message() const noexcept { return what(); }
  int SqlCode() const noexcept { return sqlCode_; }
  const std::string& SqlState() const noexcept { return sqlState_; }

 private:
  int sqlCode_;
  std::string sqlState_;
};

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

  // "read_committed", "rec_version", "nowait"; write unless readOnly.
  static TransactionOptions ReadCommittedNoWait(bool readOnly = false);
  // "write", "consistency": waits on lock conflicts.
  static TransactionOptions WriteConsistency();
};

class Transaction;

class Attachment {
 public:
  Attachment() = default;
  static Attachment Open(const std::string& connection, const Credentials& credentials);
  // Dialect 3; pageSize 0 takes the server's default.
  static Attachment Create(const std::string& connection, const Credentials& credentials,
                           int pageSize = 0);
  Attachment(Attachment&& other) noexcept;
  Attachment& operator=(Attachment&& other) noexcept;
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
  // Detaches; an error on the way is swallowed.
  ~Attachment();

  bool IsOpen() const { return handle_ != nullptr; }
  void Detach();        // throws Error; the handle is released either way
  void DropDatabase();  // throws Error; the handle is released either way
  // A short database-information request (the base level); false when the
  // server does not answer.
  bool Ping();
  // Convenience: prepare, execute once and free, in the given transaction.
  void Execute(Transaction& tr, const std::string& sql, const Params& params = {});

  Firebird::IAttachment* Handle() const { return handle_; }

 private:
  explicit Attachment(Firebird::IAttachment* handle) : handle_(handle) {}
  void Reset() noexcept;
  Firebird::IAttachment* handle_ = nullptr;
};

// Rolls back on destruction unless committed or rolled back before.
class Transaction {
 public:
  Transaction() = default;
  Transaction(Attachment& attachment, const TransactionOptions& options);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  bool Active() const { return handle_ != nullptr; }
  // On a failure the transaction stays active (as the server keeps it), so
  // that the caller can roll it back.
  void Commit();
  // Releases the handle even when the server reports an error.
  void Rollback();

  Firebird::ITransaction* Handle() const { return handle_; }

 private:
  void Reset() noexcept;
  Firebird::ITransaction* handle_ = nullptr;
};

class ResultSet;

// Prepared once, executed many times with positional parameters.
class Statement {
 public:
  Statement() = default;
  Statement(Attachment& attachment, Transaction& tr, const std::string& sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool IsPrepared() const { return handle_ != nullptr; }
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
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::IStatement* handle_ = nullptr;
  Firebird::IMessageMetadata* outMeta_ = nullptr;  // coerced to the types of Value
};

class ResultSet {
 public:
  ResultSet() = default;
  ResultSet(ResultSet&& other) noexcept;
  ResultSet& operator=(ResultSet&& other) noexcept;
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;
  ~ResultSet();

  // Reads the next row into Current(); false at the end.
  bool Fetch();
  const Row& Current() const { return row_; }
  void Close();

 private:
  friend class Statement;
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::ITransaction* transaction_ = nullptr;
  Firebird::IResultSet* handle_ = nullptr;
  Firebird::IMessageMetadata* meta_ = nullptr;
  std::vector<unsigned char> buffer_;
  Row row_;
};

// A client of the server's service manager.
class Service {
 public:
  Service() = default;
  static Service Attach(const std::string& name, const Credentials& credentials);
  Service(Service&& other) noexcept;
  Service& operator=(Service&& other) noexcept;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  bool IsAttached() const { return handle_ != nullptr; }
  // The server-version text, e.g. "LI-V3.0.11.33637 Firebird 3.0".
  std::string ServerVersion();
  void Detach() noexcept;

 private:
  explicit Service(Firebird::IService* handle) : handle_(handle) {}
  Firebird::IService* handle_ = nullptr;
};

}  // namespace tb::fb
