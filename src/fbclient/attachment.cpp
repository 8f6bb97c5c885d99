/*
 * Wraps the attachment and transaction objects of the Firebird OO API. Parameter blocks are built
 * with Xpb, each call takes a Status that throws Error when the call fails, and handles end
 * through Ref's End or EndOrKeep. A held attachment ends by detaching and a held transaction by
 * rolling back; the reference is released when that fails. The file also reads errors: whether a
 * lock timed out, which folder the engine was denied, and a Russian sentence saying why a database
 * did not open. A Transaction can only start on an open Attachment.
 */
#include <algorithm>
#include <utility>

#include "fbclient/api.h"
#include "fbclient/fault_point.h"

namespace tb::fb {

using namespace detail;

std::string ConnectionString(const std::string& host, const std::string& path) {
  // An empty host means a local connection. Example: host "srv" and "/db/a.fdb" give
  // "srv:/db/a.fdb".
  return host.empty() ? path : host + ":" + path;
}

// Both phrases must be present. Then the folder is the last line that starts with '/' once a
// leading '-' is removed: "-/tmp/firebird/" gives "/tmp/firebird/". When no line qualifies, the
// result is an empty string, not nullopt.
std::optional<std::string> DeniedEngineFolder(const Error& error) {
  // The text as formatStatus gives it, one line per status item:
  //   operating system directive access failed
  //   -Permission denied
  //   -/tmp/firebird/
  const std::string text = error.Message();
  if (text.find("operating system directive access failed") == std::string::npos ||
      text.find("Permission denied") == std::string::npos)
    return std::nullopt;
  std::string folder;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.front() == '-') line.erase(0, 1);
    if (!line.empty() && line.front() == '/') folder = line;
    start = end + 1;
  }
  return folder;
}

std::string ServiceManagerName(const std::string& host) {
  // Example: "srv" gives "srv:service_mgr"; an empty host gives just "service_mgr".
  return ConnectionString(host, "service_mgr");
}

// Read committed with record versions: a reader sees the latest committed version of a row, and
// no-wait makes a lock conflict fail at once instead of blocking.
TransactionOptions TransactionOptions::ReadCommittedNoWait(bool readOnly) {
  TransactionOptions o;
  o.isolation = Isolation::ReadCommitted;
  o.recVersion = true;
  o.wait = false;
  o.readOnly = readOnly;
  return o;
}

// Consistency isolation with waiting. The wait is limited only when lockTimeoutSeconds is positive
// (see the constructor).
TransactionOptions TransactionOptions::WriteConsistency(int lockTimeoutSeconds) {
  TransactionOptions o;
  o.isolation = Isolation::Consistency;
  o.wait = true;
  o.readOnly = false;
  o.lockTimeoutSeconds = lockTimeoutSeconds;
  return o;
}

// A timeout code can appear at any position in the status, so every code is checked.
bool IsLockTimeout(const Error& error) {
  for (const std::intptr_t code : error.Codes()) {
    if (code == isc_lock_timeout) return true;
  }
  return false;
}

bool IsUntransliterable(const Error& error) {
  const auto& codes = error.Codes();
  return std::find(codes.begin(), codes.end(), isc_transliteration_failed) != codes.end();
}

// Causes are tested from the most particular to the most general. When none matches, the first
// line of the message is quoted.
std::string WhyNotOpened(const Error& error) {
  const auto& codes = error.Codes();
  const auto has = [&codes](std::initializer_list<std::intptr_t> any) {
    return std::any_of(codes.begin(), codes.end(), [&any](std::intptr_t code) {
      return std::find(any.begin(), any.end(), code) != any.end();
    });
  };
  const std::string text = error.Message();
  // The most particular first: an I/O error carries the general code too.
  if (has({isc_already_opened, isc_lock_conflict, isc_lock_timeout}))
    return "файл открыт другой программой";
  if (has({isc_login})) return "сервер не принял имя пользователя или пароль";
  // The words are matched too, for a denial whose codes name no privilege.
  if (has({isc_no_priv, isc_io_access_err}) || text.find("Permission denied") != std::string::npos)
    return "нет прав на файл базы данных";
  if (has({isc_wrong_ods})) return "формат файла не поддерживается этой версией Firebird";
  // A file shorter than a database's first pages says so only in words.
  if (has({isc_bad_db_format, isc_db_corrupt, isc_io_read_err}) ||
      text.find("File size is less than expected") != std::string::npos)
    return "файл не является базой данных или повреждён";
  if (has({isc_shutdown})) return "база данных закрыта на обслуживание (shutdown)";
  if (has({isc_transliteration_failed}))
    return "сервер не может записать имя файла в своей кодировке";
  if (has({isc_network_error, isc_net_connect_err, isc_connect_reject, isc_conn_lost,
           isc_unavailable}))
    return "сервер Firebird не отвечает";
  // A missing file shows up only in the system's words within the message.
  if (text.find("No such file") != std::string::npos) return "файла нет";
  const std::string first = text.substr(0, text.find('\n'));
  return "Firebird ответил: " + first;
}

namespace {

// An empty user or password is left out of the block rather than sent empty. The SQL dialect is
// always 3.
void FillDpb(Xpb& dpb, const Credentials& credentials) {
  // Our paths are UTF-8 on every system; without this the client takes them
  // for the system's code page, which on Windows is not UTF-8 (a Cyrillic
  // folder would name another file).
  dpb.Tag(isc_dpb_utf8_filename);
  if (!credentials.user.empty()) dpb.String(isc_dpb_user_name, credentials.user);
  if (!credentials.password.empty()) dpb.String(isc_dpb_password, credentials.password);
  dpb.Int(isc_dpb_sql_dialect, 3);
}

}  // namespace

// detach throws through Status; EndOrRelease catches that and releases the reference, so this
// never throws.
void detail::EndObject::operator()(fbi::IAttachment* attachment) const noexcept {
  EndOrRelease(attachment, &fbi::IAttachment::detach<Status>);
}

// A transaction still held here is rolled back, never committed.
void detail::EndObject::operator()(fbi::ITransaction* transaction) const noexcept {
  EndOrRelease(transaction, &fbi::ITransaction::rollback<Status>);
}

// ---------------------------------------------------------------- Attachment

Attachment::Attachment() noexcept = default;
Attachment::Attachment(fbi::IAttachment* adopted) noexcept : handle_(adopted) {}
Attachment::Attachment(Attachment&&) noexcept = default;
Attachment& Attachment::operator=(Attachment&&) noexcept = default;
Attachment::~Attachment() = default;

Attachment Attachment::Open(const std::string& connection, const Credentials& credentials) {
  return Open(connection, credentials, "");
}

// settings, when given, goes into the block as isc_dpb_config. The dispatcher is held in a Ref
// only for this call.
Attachment Attachment::Open(const std::string& connection, const Credentials& credentials,
                            const std::string& settings) {
  Xpb dpb(fbi::IXpbBuilder::DPB);
  FillDpb(dpb, credentials);
  if (!settings.empty()) dpb.String(isc_dpb_config, settings);
  Status st;
  Ref<fbi::IProvider> provider(Master()->getDispatcher());
  // When attachDatabase fails, Status throws Error before any Attachment is made.
  return Attachment(provider->attachDatabase(&st, connection.c_str(), dpb.Length(), dpb.Buffer()));
}

Attachment Attachment::Create(const std::string& connection, const Credentials& credentials,
                              int pageSize) {
  Xpb dpb(fbi::IXpbBuilder::DPB);
  FillDpb(dpb, credentials);
  // Create sets the new database's dialect as well as the connection's. A pageSize of 0 or less
  // leaves the page-size tag out.
  dpb.Int(isc_dpb_set_db_sql_dialect, 3);
  if (pageSize > 0) dpb.Int(isc_dpb_page_size, pageSize);
  Status st;
  Ref<fbi::IProvider> provider(Master()->getDispatcher());
  return Attachment(provider->createDatabase(&st, connection.c_str(), dpb.Length(), dpb.Buffer()));
}

void Attachment::Detach() {
  if (handle_) handle_.End(Ending(&fbi::IAttachment::detach<Status>));
}

// When dropDatabase throws, EndOrKeep leaves the handle held. Resetting it then detaches or
// releases it through EndObject before the error is rethrown, so the Attachment is closed either
// way.
void Attachment::DropDatabase() {
  if (!handle_) return;
  try {
    handle_.EndOrKeep(Ending(&fbi::IAttachment::dropDatabase<Status>));
  } catch (...) {
    handle_.reset();  // still attached: detached (or released) here
    throw;
  }
}

// Asks only for the base level. Any Error, or an answer that does not start with that item, counts
// as a dead connection.
bool Attachment::Ping() {
  if (!handle_) return false;
  const unsigned char items[] = {isc_info_base_level, isc_info_end};
  unsigned char buffer[32] = {};
  try {
    Status st;
    handle_->getInfo(&st, sizeof items, items, sizeof buffer, buffer);
  } catch (const Error&) {
    return false;
  }
  return buffer[0] == isc_info_base_level;
}

std::int64_t Attachment::Id() {
  if (!handle_) throw Error("no database is open");
  const unsigned char items[] = {isc_info_attachment_id, isc_info_end};
  unsigned char buffer[32] = {};
  Status st;
  handle_->getInfo(&st, sizeof items, items, sizeof buffer, buffer);
  // The item, its length in two bytes, the value: all little-endian.
  if (buffer[0] != isc_info_attachment_id) throw Error("the server gave no attachment id");
  // Example: the item, then 04 00, then 2A 00 00 00 give a length of 4 and the id 42.
  const unsigned length = buffer[1] | (buffer[2] << 8);
  // More than 8 bytes would not fit in 64 bits, and the value must lie inside the 32-byte buffer.
  if (length == 0 || length > 8 || 3 + length > sizeof buffer)
    throw Error("the server gave no attachment id");
  std::uint64_t id = 0;
  // Bytes are taken from last to first, so the first byte ends up lowest.
  for (unsigned i = length; i-- > 0;) id = (id << 8) | buffer[3 + i];
  return static_cast<std::int64_t>(id);
}

// A new Statement is made for every call.
void Attachment::Execute(Transaction& tr, const std::string& sql, const Params& params) {
  Statement statement(*this, tr, sql);
  statement.Execute(tr, params);
}

// --------------------------------------------------------------- Transaction

Transaction::Transaction() noexcept = default;
Transaction::Transaction(Transaction&&) noexcept = default;
Transaction& Transaction::operator=(Transaction&&) noexcept = default;
Transaction::~Transaction() = default;

// The block follows this order: isolation (with the record-version choice for read committed),
// wait mode, lock timeout, access mode, then one protected write reservation per table.
Transaction::Transaction(Attachment& attachment, const TransactionOptions& options) {
  if (!attachment.IsOpen()) throw Error("no database is open");
  Xpb tpb(fbi::IXpbBuilder::TPB);
  switch (options.isolation) {
    case TransactionOptions::Isolation::Consistency:
      tpb.Tag(isc_tpb_consistency);
      break;
    case TransactionOptions::Isolation::Concurrency:
      tpb.Tag(isc_tpb_concurrency);
      break;
    case TransactionOptions::Isolation::ReadCommitted:
      tpb.Tag(isc_tpb_read_committed);
      tpb.Tag(options.recVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version);
      break;
  }
  tpb.Tag(options.wait ? isc_tpb_wait : isc_tpb_nowait);
  // A timeout is sent only with isc_tpb_wait. Zero or less sends no timeout, so the wait has no
  // limit.
  if (options.wait && options.lockTimeoutSeconds > 0) {
    tpb.Int(isc_tpb_lock_timeout, options.lockTimeoutSeconds);
  }
  tpb.Tag(options.readOnly ? isc_tpb_read : isc_tpb_write);
  for (const std::string& table : options.reserveForWrite) {
    tpb.String(isc_tpb_lock_write, table);
    tpb.Tag(isc_tpb_protected);
  }
  Status st;
  // handle_ is set only after startTransaction returns. A failure throws and leaves this
  // Transaction empty.
  handle_.reset(attachment.Handle()->startTransaction(&st, tpb.Length(), tpb.Buffer()));
}

void Transaction::Commit() {
  if (!handle_) throw Error("no transaction is active");
  const fault::Point point(fault::Call::Commit, handle_.get());
  // With EndOrKeep, a failed commit leaves the handle held, so the transaction can still be rolled
  // back.
  handle_.EndOrKeep(Ending(&fbi::ITransaction::commit<Status>));
}

void Transaction::Rollback() {
  // Unlike Commit, which throws, Rollback does nothing when there is no transaction.
  if (handle_) handle_.End(Ending(&fbi::ITransaction::rollback<Status>));
}

}  // namespace tb::fb
