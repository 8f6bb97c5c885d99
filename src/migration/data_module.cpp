#include "migration/data_module.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "installation/env.h"
#include "installation/run_report.h"
#include "migration/data_module_impl.h"
#include "program_files/remove_file.h"

namespace tb {

std::int32_t FirebirdVersion = 0;

// ------------------------------------------------------------------ helpers

std::int64_t AsInteger(const SqlValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return std::llround(*d);
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::size_t begin = s->find_first_not_of(' ');
    std::size_t end = s->find_last_not_of(' ');
    if (begin == std::string::npos) throw std::invalid_argument("not an integer: empty text");
    std::int64_t n = 0;
    const char* first = s->data() + begin;
    const char* last = s->data() + end + 1;
    auto [ptr, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || ptr != last) throw std::invalid_argument("not an integer: " + *s);
    return n;
  }
  return 0;
}

std::string AsText(const SqlValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

std::string SqlText(const SqlLines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string UpperAZ(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

SqlValue FirstField(const std::vector<SqlRow>& rows) {
  if (rows.empty() || rows.front().empty()) return {};
  return rows.front().front();
}

std::int32_t ServerVersionFigure(const std::string& versionText) {
  std::string rest = versionText;
  const std::size_t blank = rest.rfind(' ');
  if (blank != std::string::npos) rest.erase(0, blank + 1);
  // A plain decimal number with "." as separator, as the process-wide format
  // reads it: optional sign, digits, fraction, exponent; nothing else.
  std::size_t i = 0;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
  }
  if (digits == 0) return -1;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < rest.size() && std::isdigit(static_cast<unsigned char>(rest[j]))) ++j, ++expDigits;
    if (expDigits == 0) return -1;
    i = j;
  }
  if (i != rest.size()) return -1;
  const double value = std::strtod(rest.c_str(), nullptr) * 10.0;
  // Round half to even, as the suite's rounding does.
  const double rounded = std::nearbyint(value);
  if (!std::isfinite(rounded) || rounded > INT32_MAX || rounded < INT32_MIN) return -1;
  return static_cast<std::int32_t>(rounded);
}

bool ServerOrdersUsed() {
  return !env().Setting.File.ServerOrdersDb.empty();
}

namespace {

bool FileExistsAt(const std::string& path) {
  return !path.empty() && env().Files->FileExists(path);
}

void Show(const std::string& text) {
  env().Ui->ShowMessage(text);
}

// The value of a connection line "name=value"; empty when the line is another.
std::string LineValue(const std::string& line, const std::string& name) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  std::string key = line.substr(0, eq);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key == name ? line.substr(eq + 1) : std::string();
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// A trigger, procedure, function or package, or an executable block: its
// body uses ":name" for its own variables.
bool IsProcedural(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < 5 && i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(UpperAZ(text.substr(start, i - start)));
  }
  if (words.empty()) return false;
  if (words[0] == "EXECUTE") return words.size() > 1 && words[1] == "BLOCK";
  if (words[0] != "CREATE" && words[0] != "ALTER" && words[0] != "RECREATE") return false;
  for (std::size_t w = 1; w < words.size(); ++w)
    if (words[w] == "TRIGGER" || words[w] == "PROCEDURE" || words[w] == "FUNCTION" ||
        words[w] == "PACKAGE")
      return true;
  return false;
}

// The statement as the server takes it: named parameters become its
// positional "?".
std::string JoinLines(const SqlLines& sql) {
  return ReplaceNamedParameters(sql, [](std::size_t) { return std::string("?"); });
}

void Notify(const SqlLines& sql) {
  if (env().OnSqlSent) env().OnSqlSent(sql);
}

using Clock = std::chrono::steady_clock;

std::int64_t Milliseconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// How a statement (or a commit) ended, for the run report: nullopt when it
// did what it was sent for.
struct Failure {
  std::string outcome;  // "error", or "waited" when a wait for others ended it
  std::string error;
  std::vector<std::int64_t> codes;
  std::optional<std::int64_t> sqlcode;
};

Failure FailureOf(const std::exception& e) {
  Failure f{"error", e.what(), {}, std::nullopt};
  if (const auto* fe = dynamic_cast<const fb::Error*>(&e)) {
    f.codes.assign(fe->Codes().begin(), fe->Codes().end());
    f.sqlcode = fe->SqlCode();
  }
  return f;
}

Failure FailureOf(const WaitEnded& ended) {
  return {"waited", ended.message, {}, std::nullopt};
}

void AddOutcome(std::vector<report::Field>& fields, const std::optional<Failure>& failure) {
  fields.push_back({"outcome", failure ? failure->outcome : std::string("ok")});
  if (!failure) return;
  if (!failure->codes.empty()) fields.push_back({"codes", failure->codes});
  if (failure->sqlcode) fields.push_back({"sqlcode", *failure->sqlcode});
  fields.push_back({"error", failure->error});
}

// The statement's line of the run report: its text as the server got it,
// how long it took and how it ended.
void ReportStatement(const std::string& database, const SqlLines& sql, Clock::duration took,
                     std::int64_t executions, const std::optional<Failure>& failure) {
  std::vector<report::Field> fields = {
      {"database", database},
      {"step", report::CurrentStep()},
      {"sql", report::WithoutPasswords(JoinLines(sql))},
      {"ms", Milliseconds(took)},
  };
  if (executions != 1) fields.push_back({"executions", executions});
  AddOutcome(fields, failure);
  report::Line("statement", fields);
}

// Runs work, giving what ended it to report (nullopt when nothing did); what
// ended it passes on.
template <class Work, class Report>
void Reporting(Work&& work, Report&& reportEnd) {
  const auto started = Clock::now();
  try {
    work();
  } catch (const WaitEnded& ended) {
    reportEnd(Clock::now() - started, FailureOf(ended));
    throw;
  } catch (const std::exception& e) {
    reportEnd(Clock::now() - started, FailureOf(e));
    throw;
  }
  reportEnd(Clock::now() - started, std::nullopt);
}

// Sends a statement through work, telling the test seam and the run report.
template <class Work>
void Sent(const std::string& database, const SqlLines& sql, Work&& work) {
  Notify(sql);
  if (!report::IsOpen()) {
    work();
    return;
  }
  Reporting(work, [&](Clock::duration took, const std::optional<Failure>& failure) {
    ReportStatement(database, sql, took, 1, failure);
  });
}

// A commit of a write transaction, or the start of one that reserves tables:
// where a change that the statement took is refused (a unique index over
// duplicates, too many format versions) or a wait for others ends.
template <class Work>
void Transaction(std::string_view event, const std::string& database, Work&& work) {
  if (!report::IsOpen()) {
    work();
    return;
  }
  Reporting(work, [&](Clock::duration took, const std::optional<Failure>& failure) {
    std::vector<report::Field> fields = {
        {"database", database}, {"step", report::CurrentStep()}, {"ms", Milliseconds(took)}};
    AddOutcome(fields, failure);
    report::Line(event, fields);
  });
}

}  // namespace

std::string ReplaceNamedParameters(const SqlLines& sql,
                                   const std::function<std::string(std::size_t)>& value) {
  std::string text;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (i) text += '\n';
    text += sql[i];
  }
  if (IsProcedural(text)) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == ':' && i + 1 < text.size() && IsNameChar(text[i + 1]) &&
               (i == 0 || !IsNameChar(text[i - 1]))) {
      out += value(next++);
      while (i + 1 < text.size() && IsNameChar(text[i + 1])) ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// ------------------------------------------------------------ the module

TDM1::TDM1() : d_(std::make_unique<Impl>()) {
  DataModuleCreate();
}

TDM1::TDM1(LookOnly) : d_(std::make_unique<Impl>()) {
  ReadCredentials();
  CheckServerVersion(false);
}

TDM1::~TDM1() {
  CloseDataBase();
}

void TDM1::ReadCredentials() {
  d_->credentials = {};
  for (const std::string* line : {&env().Setting.DbUserParam, &env().Setting.DbPasswordParam}) {
    if (std::string v = LineValue(*line, "user_name"); !v.empty()) d_->credentials.user = v;
    if (std::string v = LineValue(*line, "password"); !v.empty()) d_->credentials.password = v;
  }
}

bool TDM1::CheckServerVersion(bool ask) {
  if (FirebirdVersion != 0) return true;
  fb::Service service;
  try {
    std::string text;
    if (env().ServerVersionSource) {
      text = env().ServerVersionSource(d_->credentials.user, d_->credentials.password);
    } else {
      service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
      text = service.ServerVersion();
    }
    FirebirdVersion = ServerVersionFigure(text);
    if (ask && FirebirdVersion > 0 && FirebirdVersion < kOldestServer) {
      // No question whose Yes could not be honoured: said once, and the
      // program ends before any change as after a No.
      Show(fmt::format(
          "Установка невозможна\rУ Вас устаревшая версия Firebird {}.{}\r\r"
          "Обновлению нужен Firebird {}.{} или новее: по его таблицам мониторинга "
          "установка узнаёт, кто ещё подключён к базам данных\r"
          "Обновите сервер Firebird и запустите обновление снова",
          FirebirdVersion / 10, FirebirdVersion % 10, kOldestServer / 10, kOldestServer % 10));
      service.Detach();
      throw InstallationDeclined();
    }
    if (ask && FirebirdVersion > 0 && FirebirdVersion < kRecommendedServer) {
      const std::string figure =
          FirebirdVersion % 10 ? fmt::format("{}.{}", FirebirdVersion / 10, FirebirdVersion % 10)
                               : std::to_string(FirebirdVersion / 10);
      Show(
          fmt::format("У Вас устаревшая версия Firebird {}\r\r"
                      "Новую версию Firebird 2.5 можно приобрести у разработчика\r"
                      "БЕСПЛАТНО (т.е. на халяву)\r\r"
                      "PS. Работоспособность программы \"Тамбрис\"\r"
                      "на старом Firebird не гарантируется",
                      figure));
      const bool go_on = env().Ui->AskYesNo("Продолжить установку?", kAppTitle);
      service.Detach();
      // An operator who declines is not to see the installation go on anyway.
      if (!go_on) throw InstallationDeclined();
    }
  } catch (const InstallationDeclined&) {
    throw;
  } catch (const std::exception&) {
    // Server not reachable or credentials refused: silently, and the next
    // module asks again.
    return false;
  }
  return true;
}

void TDM1::DataModuleCreate() {
  ReadCredentials();
  // A module made while the server could not be asked deletes nothing.
  if (!CheckServerVersion(true)) return;
  for (const std::string* path : {&env().Setting.File.OrdersTMPDb, &env().Setting.File.OrdersTMP2Db,
                                  &env().Setting.File.OrdersTMP3Db}) {
    if (!RemoveFile(*path)) break;
  }
}

namespace {

// A keeper: an idle attachment of the run's own that holds one database
// open between the module's openings. The engine keeps an open database's
// state (lock and monitoring files, threads, buffers, header), so a later
// opening costs a fraction of the first one. It never reads a user table:
// a table in use by it would make the chain's changes to the table wait.
struct Keeper {
  std::string connection;
  fb::Attachment attachment;
  std::int64_t id = 0;
};

struct Keepers {
  bool on = false;
  std::vector<Keeper> held;
  std::vector<std::int64_t> ids;
};

Keepers& TheKeepers() {
  static Keepers keepers;
  return keepers;
}

// The settings of an embedded database that a keeper opens, for every
// attachment until the last one ends. A cache of 128 pages: with the
// engine's 2048 a page cache per database stays alive for the whole run,
// and the chain's statements are no slower with the smaller one. A
// cooperative garbage collector: the background one would wake after every
// change of the form of a table and compete with the chain for the cores.
// A server's databases keep the server's own settings.
constexpr const char* kKeptDatabaseSettings = "DefaultDbCachePages = 128\nGCPolicy = cooperative";

Keeper* KeeperOf(const std::string& connection) {
  for (Keeper& keeper : TheKeepers().held)
    if (keeper.connection == connection) return &keeper;
  return nullptr;
}

// The keeper of a database, opened when it has none. Throws fb::Error.
Keeper& Keep(const std::string& connection, const fb::Credentials& credentials) {
  if (Keeper* keeper = KeeperOf(connection)) return *keeper;
  Keeper keeper{connection, {}, 0};
  keeper.attachment = fb::Attachment::Open(connection, credentials,
                                           env().FirebirdHost.empty() ? kKeptDatabaseSettings : "");
  keeper.id = keeper.attachment.Id();
  Keepers& keepers = TheKeepers();
  keepers.ids.push_back(keeper.id);
  keepers.held.push_back(std::move(keeper));
  return keepers.held.back();
}

}  // namespace

void TDM1::KeepDatabasesOpen(bool on) {
  TheKeepers().on = on;
}

std::int64_t TDM1::KeepAttachment() {
  return Keep(fb::ConnectionString(env().FirebirdHost, d_->databaseName), d_->credentials).id;
}

void TDM1::ReleaseKept() {
  Keepers& keepers = TheKeepers();
  keepers.ids.clear();
  // Each detached on its own: one that fails to detach is released and the
  // others still go.
  keepers.held.clear();
}

const std::vector<std::int64_t>& TDM1::KeptIds() {
  return TheKeepers().ids;
}

std::optional<std::int64_t> TDM1::KeeperId() const {
  if (const Keeper* keeper = KeeperOf(fb::ConnectionString(env().FirebirdHost, d_->databaseName)))
    return keeper->id;
  return std::nullopt;
}

namespace {

std::string FolderDeniedText(const std::string& folder) {
  const char* user = std::getenv("USER");
  return fmt::format(
      "Firebird: нет доступа к папке {} (она принадлежит группе firebird): запустите программу "
      "от root или добавьте пользователя в группу firebird (от root: usermod -aG firebird {}) и "
      "войдите в систему заново",
      folder.empty() ? std::string("блокировок") : folder, user && *user ? user : "ИМЯ");
}

}  // namespace

EngineFolderDenied::EngineFolderDenied(const std::string& folder)
    : std::runtime_error(FolderDeniedText(folder)) {}

bool TDM1::OpenDataBase(const std::string& path) {
  if (!FileExistsAt(path)) {
    d_->whyNotOpened = "файла нет";
    return false;
  }
  CloseDataBase();
  d_->databaseName = path;
  d_->whyNotOpened.clear();
  const std::string connection = fb::ConnectionString(env().FirebirdHost, path);
  if (TheKeepers().on) {
    try {
      // Before the module's own attachment: the first to open the database
      // decides its settings.
      Keep(connection, d_->credentials);
    } catch (const std::exception&) {
      // The module's own opening below meets the same failure and reports it.
    }
  }
  try {
    d_->database = fb::Attachment::Open(connection, d_->credentials);
  } catch (const fb::Error& e) {
    report::Line("open", {{"database", path}, {"opened", false}, {"error", std::string(e.what())}});
    if (auto folder = fb::DeniedEngineFolder(e)) throw EngineFolderDenied(*folder);
    d_->whyNotOpened = fb::WhyNotOpened(e);
    return false;
  } catch (const std::exception& e) {
    report::Line("open", {{"database", path}, {"opened", false}, {"error", std::string(e.what())}});
    d_->whyNotOpened = e.what();
    return false;
  }
  report::Line("open", {{"database", path}, {"opened", true}});
  return true;
}

std::optional<std::string> TDM1::FileNameRefused(const std::string& path) {
  try {
    fb::Attachment::Open(fb::ConnectionString(env().FirebirdHost, path), d_->credentials).Detach();
  } catch (const fb::Error& e) {
    if (fb::IsUntransliterable(e)) return e.what();
  } catch (const std::exception&) {
    // No such file, no access: the name itself was taken.
  }
  return std::nullopt;
}

void TDM1::CloseDataBase() {
  // Nothing is pending in a transaction that is still active here (the
  // methods commit their own work), so it is rolled back.
  d_->catalogue.clear();
  for (fb::Transaction* tr : {&d_->trCatalogue, &d_->trRead}) {
    try {
      tr->Rollback();
    } catch (const std::exception&) {
    }
  }
  try {
    d_->trWrite.Rollback();
  } catch (const std::exception&) {
  }
  try {
    d_->database.Detach();
  } catch (const std::exception&) {
  }
}

bool TDM1::ConnectionLive() {
  if (!d_->database.IsOpen()) return false;
  if (d_->database.Ping()) return true;
  CloseDataBase();
  return false;
}

const std::string& TDM1::WhyNotOpened() const {
  return d_->whyNotOpened;
}

const std::string& TDM1::DatabaseName() const {
  return d_->databaseName;
}

// ------------------------------------------------------------ the patterns

namespace {

// IBTrRead, started when not active. Read-only: the read pattern only ever
// reads, and a read-only read-committed transaction starts without writing
// the database header, which with forced writes costs a synchronous page
// write for every catalogue question.
fb::Transaction& ReadTransaction(TDM1::Impl& d) {
  if (!d.trRead.Active())
    d.trRead =
        fb::Transaction(d.database, fb::TransactionOptions::ReadCommittedNoWait(/*readOnly=*/true));
  return d.trRead;
}

// A lock another attachment holds is waited on a second at a time, so that
// the wait is shown, can be interrupted, and ends after env().WaitSeconds.
constexpr int kLockWaitSlice = 1;

void StartWrite(TDM1::Impl& d) {
  if (!d.trWrite.Active())
    d.trWrite =
        fb::Transaction(d.database, fb::TransactionOptions::WriteConsistency(kLockWaitSlice));
}

// The table a statement changes, for the operator ("" when it names none).
std::string TableOf(const std::string& sql, const std::string& error) {
  // The server names the object in use when a change of its form waits.
  static const std::string inUse = "object TABLE \"";
  if (const auto at = error.find(inUse); at != std::string::npos) {
    const auto start = at + inUse.size();
    return error.substr(start, error.find('"', start) - start);
  }
  const std::string upper = UpperAZ(sql);
  for (const char* lead : {"ALTER TABLE ", "INSERT INTO ", "UPDATE ", "DELETE FROM ", "DROP TABLE ",
                           "CREATE TABLE ", "CREATE INDEX "}) {
    auto at = upper.find(lead);
    if (at == std::string::npos) continue;
    at += std::string_view(lead).size();
    if (std::string_view(lead) == "CREATE INDEX ") {
      at = upper.find(" ON ", at);
      if (at == std::string::npos) continue;
      at += 4;
    }
    while (at < sql.size() && sql[at] == ' ') ++at;
    auto end = at;
    while (end < sql.size() && (IsNameChar(sql[end]) || sql[end] == '"')) ++end;
    std::string name = sql.substr(at, end - at);
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    return name;
  }
  return "";
}

// tableOf names, from the server's error, what the work waits on.
template <class Describe, class Work>
void WaitingOnLocks(TDM1& dm, Describe&& tableOf, Work&& work) {
  for (int waited = 0;; waited += kLockWaitSlice) {
    try {
      work();
      return;
    } catch (const fb::Error& e) {
      if (!fb::IsLockTimeout(e)) throw;
      const std::string table = tableOf(e.Message());
      const std::string what = (table.empty() ? std::string("данные") : "таблица " + table) +
                               " базы " + dm.DatabaseName();
      if (env().StopRequested && env().StopRequested()) throw WaitEnded{what, true};
      if (waited + kLockWaitSlice >= env().WaitSeconds) {
        throw WaitEnded{fmt::format("Ожидание прекращено через {} с: {} занята другим "
                                    "подключением",
                                    waited + kLockWaitSlice, what),
                        false};
      }
      env().Ui->ShowStepText(fmt::format(" Ожидание: {} занята другим подключением ({} из {} с)",
                                         what, waited + kLockWaitSlice, env().WaitSeconds));
    }
  }
}

}  // namespace

std::vector<SqlRow> TDM1::QueryRead(const SqlLines& sql, const SqlParams& params) {
  std::vector<SqlRow> rows;
  Sent(DatabaseName(), sql, [&] {
    fb::Transaction& tr = ReadTransaction(*d_);
    fb::Statement statement(d_->database, tr, JoinLines(sql));
    rows = statement.Query(tr, params);
  });
  return rows;
}

void TDM1::QueryReadEach(const SqlLines& sql, const SqlParams& params,
                         const std::function<void(const SqlRow&)>& each) {
  Sent(DatabaseName(), sql, [&] {
    fb::Transaction& tr = ReadTransaction(*d_);
    fb::Statement statement(d_->database, tr, JoinLines(sql));
    fb::ResultSet rows = statement.Open(tr, params);
    while (rows.Fetch()) each(rows.Current());
    rows.Close();
  });
}

std::vector<SqlRow> TDM1::QueryCatalogue(const SqlLines& sql, const SqlParams& params) {
  std::vector<SqlRow> rows;
  Sent(DatabaseName(), sql, [&] {
    if (!d_->trCatalogue.Active())
      d_->trCatalogue = fb::Transaction(
          d_->database, fb::TransactionOptions::ReadCommittedNoWait(/*readOnly=*/true));
    const std::string text = JoinLines(sql);
    auto question = d_->catalogue.find(text);
    if (question == d_->catalogue.end())
      question =
          d_->catalogue.emplace(text, fb::Statement(d_->database, d_->trCatalogue, text)).first;
    rows = question->second.Query(d_->trCatalogue, params);
  });
  return rows;
}

void TDM1::CommitRead() {
  if (d_->trRead.Active()) d_->trRead.Commit();
}

void TDM1::RollbackRead() {
  d_->trRead.Rollback();
}

void TDM1::ExecWrite(const SqlLines& sql, const SqlParams& params) {
  Sent(DatabaseName(), sql, [&] {
    StartWrite(*d_);
    const std::string text = JoinLines(sql);
    WaitingOnLocks(
        *this, [&](const std::string& error) { return TableOf(text, error); },
        [&] {
          fb::Statement statement(d_->database, d_->trWrite, text);
          statement.Execute(d_->trWrite, params);
        });
  });
}

std::vector<SqlRow> TDM1::QueryWrite(const SqlLines& sql, const SqlParams& params) {
  std::vector<SqlRow> rows;
  Sent(DatabaseName(), sql, [&] {
    StartWrite(*d_);
    const std::string text = JoinLines(sql);
    WaitingOnLocks(
        *this, [&](const std::string& error) { return TableOf(text, error); },
        [&] {
          fb::Statement statement(d_->database, d_->trWrite, text);
          rows = statement.Query(d_->trWrite, params);
        });
  });
  return rows;
}

void TDM1::QueryWriteEach(const SqlLines& sql, const SqlParams& params,
                          const std::function<void(const SqlRow&)>& each) {
  Sent(DatabaseName(), sql, [&] {
    // Rows already handed on cannot be fetched again: a lock met here fails
    // the statement after one slice instead of being waited out.
    StartWrite(*d_);
    fb::Statement statement(d_->database, d_->trWrite, JoinLines(sql));
    fb::ResultSet rows = statement.Open(d_->trWrite, params);
    while (rows.Fetch()) each(rows.Current());
    rows.Close();
  });
}

void TDM1::BeginWriteReserving(const std::vector<std::string>& tables) {
  if (d_->trWrite.Active()) throw std::logic_error("a write transaction is already active");
  fb::TransactionOptions options = fb::TransactionOptions::WriteConsistency(kLockWaitSlice);
  for (const std::string& table : tables) options.reserveForWrite.push_back(UpperAZ(table));
  // The reservation waits at the start for every other writer of the tables,
  // as long as any statement would, and says so the same way.
  Transaction("reserve", DatabaseName(), [&] {
    WaitingOnLocks(
        *this,
        [&](const std::string& error) {
          if (std::string table = TableOf("", error); !table.empty()) return table;
          std::string all;
          for (const std::string& table : tables) all += (all.empty() ? "" : ", ") + UpperAZ(table);
          return all;
        },
        [&] { d_->trWrite = fb::Transaction(d_->database, options); });
  });
}

void TDM1::CommitWrite() {
  if (d_->trWrite.Active())
    Transaction("commit", DatabaseName(), [&] {
      WaitingOnLocks(
          *this, [](const std::string& error) { return TableOf("", error); },
          [&] { d_->trWrite.Commit(); });
    });
}

void TDM1::RollbackWrite() {
  d_->trWrite.Rollback();
}

bool TDM1::WriteActive() const {
  return d_->trWrite.Active();
}

namespace {

class PreparedWrite : public TDM1::Prepared {
 public:
  PreparedWrite(TDM1& dm, TDM1::Impl& d, const SqlLines& sql) : dm_(dm), d_(d), sql_(sql) {
    StartWrite(d_);
    try {
      statement_ = fb::Statement(d_.database, d_.trWrite, text_);
    } catch (const std::exception& e) {
      // Refused when prepared ("Table unknown"): its line says so.
      ReportStatement(dm_.DatabaseName(), sql_, Clock::duration::zero(), 0, FailureOf(e));
      throw;
    }
  }
  // One line of the report for all its executions: a fix that runs for a
  // million rows must not write a million lines.
  ~PreparedWrite() override {
    try {
      ReportExecuted();
    } catch (const std::exception&) {
    }
  }
  void Execute(const SqlParams& params) override {
    Notify(sql_);
    Reporting(
        [&] {
          StartWrite(d_);
          WaitingOnLocks(
              dm_, [&](const std::string& error) { return TableOf(text_, error); },
              [&] { statement_.Execute(d_.trWrite, params); });
        },
        [&](Clock::duration took, const std::optional<Failure>& failure) {
          if (!failure) {
            ++executions_;
            took_ += took;
            return;
          }
          // The executions before it first, then the failed one with its
          // error: in the order they happened.
          ReportExecuted();
          ReportStatement(dm_.DatabaseName(), sql_, took, 1, failure);
        });
  }

 private:
  void ReportExecuted() {
    if (executions_ == 0) return;
    ReportStatement(dm_.DatabaseName(), sql_, took_, executions_, std::nullopt);
    executions_ = 0;
    took_ = {};
  }

  TDM1& dm_;
  TDM1::Impl& d_;
  SqlLines sql_;
  std::string text_ = JoinLines(sql_);
  fb::Statement statement_;
  std::int64_t executions_ = 0;
  Clock::duration took_{};
};

}  // namespace

std::unique_ptr<TDM1::Prepared> TDM1::PrepareWrite(const SqlLines& sql) {
  return std::make_unique<PreparedWrite>(*this, *d_, sql);
}

// ------------------------------------------------------------ the messages

void TDM1::ShowSqlFailure(const SqlLines& sql) {
  Show(DatabaseName() + "\r\r" + SqlText(sql));
}

void TDM1::ShowSqlFailureIfDiagnostic(const SqlLines& sql) {
  if (env().Setting.DiagnosticMode) ShowSqlFailure(sql);
}

void TDM1::ShowPlainFailure(const SqlLines& sql) {
  Show("Error\r" + SqlText(sql));
}

void CommitReadQuietly(TDM1& dm) {
  try {
    dm.CommitRead();
  } catch (const std::exception&) {
    try {
      dm.RollbackRead();
    } catch (const std::exception&) {
    }
  }
}

void RollbackWriteQuietly(TDM1& dm) {
  try {
    dm.RollbackWrite();
  } catch (const std::exception&) {
  }
}

namespace {

template <typename Run>
bool RunWritePattern(TDM1& dm, Run&& run) {
  const SqlLines* current = nullptr;
  try {
    run(current);
    dm.CommitWrite();
    return true;
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    // A failed commit is shown with the change's last statement.
    dm.ShowSqlFailureIfDiagnostic(current ? *current : SqlLines{});
    return false;
  }
}

}  // namespace

bool RunWriteChange(TDM1& dm, std::initializer_list<SqlLines> statements) {
  return RunWritePattern(dm, [&](const SqlLines*& current) {
    for (const SqlLines& sql : statements) {
      current = &sql;
      dm.ExecWrite(sql);
    }
  });
}

bool RunWrite(TDM1& dm, const SqlLines& sql, const SqlParams& params) {
  return RunWritePattern(dm, [&](const SqlLines*& current) {
    current = &sql;
    dm.ExecWrite(sql, params);
  });
}

}  // namespace tb
