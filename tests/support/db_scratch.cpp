/*
 * Helpers for tests that need a real Firebird database: the user name and password derived from an
 * installation number, statements that create a version record, and ScratchDatabase, which creates
 * a database file at construction, runs setup statements, answers catalogue queries, and drops the
 * database when destroyed. Every query opens its own attachment and transaction and detaches
 * again, so no connection is held between calls.
 */
#include "db_scratch.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace tb::test {

std::string DbUser(int installationNumber) {
  return "tb5." + std::to_string(installationNumber);
}

// The number cubed in 32-bit unsigned arithmetic, wrapping on overflow, printed as eight uppercase
// hex digits; installation 7 gives 343, so "00000157".
std::string DbPassword(int installationNumber) {
  const auto n = static_cast<std::uint32_t>(installationNumber);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(n * n * n));
  return text;
}

fb::Credentials DbCredentials(int installationNumber) {
  return {DbUser(installationNumber), DbPassword(installationNumber)};
}

std::vector<std::string> VersionRecord(int level, int build, int version) {
  return {"CREATE TABLE tb_Setting (Version INTEGER, ServicePack INTEGER, Build INTEGER)",
          "INSERT INTO tb_Setting (Version, ServicePack, Build) VALUES (" +
              std::to_string(version) + ", " + std::to_string(level) + ", " +
              std::to_string(build) + ")"};
}

// Parent folders are made first so the create cannot fail on a missing folder; the creating
// attachment is detached at once and setup runs through fresh connections.
ScratchDatabase::ScratchDatabase(std::string path, const std::vector<std::string>& setup,
                                 std::string host)
    : path_(std::move(path)), host_(std::move(host)) {
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  fb::Attachment::Create(fb::ConnectionString(host_, path_), DbCredentials()).Detach();
  Exec(setup);
}

// Dropping through a new connection removes the database; if that throws, the file is removed with
// an error code instead, so the destructor itself never throws.
ScratchDatabase::~ScratchDatabase() {
  try {
    fb::Attachment a = Connect();
    a.DropDatabase();
  } catch (const std::exception&) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

fb::Attachment ScratchDatabase::Connect() const {
  return fb::Attachment::Open(fb::ConnectionString(host_, path_), DbCredentials());
}

// Each statement commits in its own transaction, so a table created by one statement is committed
// before the next inserts into it, as VersionRecord needs.
void ScratchDatabase::Exec(const std::vector<std::string>& statements) const {
  if (statements.empty()) return;
  fb::Attachment a = Connect();
  for (const auto& sql : statements) {
    fb::Transaction tr(a, fb::TransactionOptions::WriteConsistency());
    a.Execute(tr, sql);
    tr.Commit();
  }
  a.Detach();
}

std::vector<fb::Row> ScratchDatabase::Query(const std::string& sql,
                                            const fb::Params& params) const {
  fb::Attachment a = Connect();
  std::vector<fb::Row> rows;
  {
    // The statement is freed before the commit, and the attachment is detached only after the
    // transaction scope ends.
    fb::Transaction tr(a, fb::TransactionOptions::ReadCommittedNoWait(true));
    fb::Statement s(a, tr, sql);
    rows = s.Query(tr, params);
    s.Free();
    tr.Commit();
  }
  a.Detach();
  return rows;
}

// Takes the first column of the first row: 0 when there is no row or column or the value has
// another type, a double is truncated, a string is parsed with stoll and throws if it is not a
// number.
long long ScratchDatabase::Scalar(const std::string& sql, const fb::Params& params) const {
  const auto rows = Query(sql, params);
  if (rows.empty() || rows.front().empty()) return 0;
  const fb::Value& v = rows.front().front();
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<long long>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

bool ScratchDatabase::HasTable(const std::string& upperName) const {
  return Scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {upperName}) > 0;
}

bool ScratchDatabase::HasColumn(const std::string& upperTable,
                                const std::string& upperColumn) const {
  return Scalar(
             "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND "
             "RDB$FIELD_NAME = ?",
             {upperTable, upperColumn}) > 0;
}

bool ScratchDatabase::HasGenerator(const std::string& upperName) const {
  return Scalar("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", {upperName}) >
         0;
}

bool ScratchDatabase::HasTrigger(const std::string& upperName) const {
  return Scalar("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", {upperName}) > 0;
}

// TRIM strips the padding Firebird keeps in catalogue name fields; names come back in column
// position order.
std::vector<std::string> ScratchDatabase::Columns(const std::string& upperTable) const {
  std::vector<std::string> names;
  for (const auto& row : Query("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                               "RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION",
                               {upperTable}))
    names.push_back(std::get<std::string>(row.at(0)));
  return names;
}

// RDB$FORMAT is the table's format number, which Firebird raises when the table's structure is
// altered; a missing table gives 0.
int ScratchDatabase::FormatVersion(const std::string& upperTable) const {
  return static_cast<int>(
      Scalar("SELECT RDB$FORMAT FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {upperTable}));
}

}  // namespace tb::test
