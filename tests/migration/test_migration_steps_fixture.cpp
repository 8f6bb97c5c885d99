/*
 * Builds copies of the demo installation's nine databases at each point of the service-pack chain,
 * runs steps the way the installation run does, and reads the database catalogue over a separate
 * connection. A process-wide Templates object keeps one folder per chain position under a root.
 * CopyBefore asks it for the folder before a step; the object makes that folder on demand from the
 * nearest finished earlier folder by running the missing steps, and CopyBefore then copies it into
 * the test's own folder. A file lock around Before keeps processes that share the root from
 * building templates at the same time. Db wraps one attachment and runs each query in its own
 * committed transaction; all its catalogue helpers go through Query.
 */
#include "test_migration_steps_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "installation/env.h"
#include "migration/data_module.h"
#include "migration/progress.h"
#include "support/db_module.h"
#include "support/demo_fixture.h"

namespace tb::sptest {
namespace fs = std::filesystem;

namespace {

// File names in a fixed order that PathsIn, CopyDatabases, UseDatabases and MakeLevel0's source
// array all follow, so index i means the same database everywhere.
constexpr std::array<const char*, kSpDbCount> kFileNames = {
    "Base.fdb",  "Config.fdb", "Orders.fdb", "ServerOrders.fdb", "Vedan.fdb",
    "Price.fdb", "Zapro.fdb",  "Cutvel.fdb", "System.fdb"};

// The position of the step in AllSteps doubles as the template folder number: folder i holds the
// databases after steps 0 to i-1 have run. "end" maps one past the last step, so its folder has
// every step applied. An unknown name throws instead of picking some folder.
int StepIndex(std::string_view step) {
  const auto steps = AllSteps();
  if (step == "end") return static_cast<int>(steps.size());
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].name == step) return static_cast<int>(i);
  throw std::logic_error("no step " + std::string(step));
}

// Joins dir and each file name directly, so dir must already end in '/'. Dir and CopyBefore make
// sure of this.
DbPaths PathsIn(const std::string& dir) {
  DbPaths paths;
  for (int i = 0; i < kSpDbCount; ++i) paths[i] = dir + kFileNames[i];
  return paths;
}

// Overwrites any file already at the target, so copying into a folder that holds older copies
// replaces them. A missing source file makes copy_file throw.
void CopyDatabases(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const char* name : kFileNames)
    fs::copy_file(from + name, to + name, fs::copy_options::overwrite_existing);
}

// What the templates depend on: this test program (the steps and primitives
// are linked into it) and the demo installation's schema.
std::string Fingerprint() {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) {
    // Folds the value in one byte at a time, lowest byte first: it xors the byte into h and then
    // multiplies, wrapping modulo 2^64.
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
  };
  auto mixFile = [&mix](const fs::path& p) {
    // Errors are ignored, so a missing file still adds a fixed value instead of throwing.
    std::error_code ec;
    mix(fs::file_size(p, ec));
    mix(static_cast<std::uint64_t>(fs::last_write_time(p, ec).time_since_epoch().count()));
  };
  // The running test binary itself is hashed, so relinking with changed steps gives a new
  // fingerprint and therefore a new template folder.
  mixFile(fs::read_symlink("/proc/self/exe"));
  const fs::path source = test::SourceDir();
  mixFile(source / "scripts" / "demo");
  std::error_code ec;
  // A missing schema folder sets ec, and the loop body never runs.
  for (const auto& e : fs::directory_iterator(source / "demo" / "schema", ec)) mixFile(e.path());
  char text[17];
  // Sixteen hex digits plus the terminator fill text exactly.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The demo installation at level 0 and the chain's states made from it.
// Under a test run (TB_TEST_RUN_DIR, one process per test) they are shared
// by all test processes of the run and made once; otherwise once per process.
class Templates {
 public:
  // Under a shared run root, the folder name carries the fingerprint, so templates made by another
  // build or schema are never reused. own_ stays false, so the folder outlives this process and
  // the run's other test processes can use it.
  Templates() {
    if (const char* run = std::getenv("TB_TEST_RUN_DIR"); run && *run) {
      root_ = std::string(run) + "/sp-templates-" + Fingerprint() + "/";
      fs::create_directories(root_);
      return;
    }
    // mkdtemp replaces XXXXXX in place with a unique name and creates the folder. own_ then marks
    // the folder for removal.
    std::string pattern = (fs::temp_directory_path() / "tb-sp-templates.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    root_ = pattern + "/";
    own_ = true;
  }
  ~Templates() {
    std::error_code ignored;
    if (own_) fs::remove_all(root_, ignored);
  }

  // Example: asked for 5 when only folders 0 and 3 are marked done, it copies folder 3 into 5,
  // runs steps 3 and 4 there, and marks 5. All of this happens under the lock, so a process
  // waiting for the same index finds it done once it gets in.
  std::string Before(int index) {
    Lock lock(root_ + "lock");
    if (!Done(0)) MakeLevel0();
    if (Done(index)) return Dir(index);
    int from = index;
    while (!Done(from)) --from;
    CopyDatabases(Dir(from), Dir(index));
    {
      // The module world lives only while the steps run against the template's own files, and it
      // is destroyed before the folder is marked.
      test::ModuleWorld scope;
      UseDatabases(PathsIn(Dir(index)));
      const auto steps = AllSteps();
      for (int i = from; i < index; ++i) {
        const Outcome out = RunSp(steps[i].name);
        // A failed step leaves the folder unmarked. A later call then copies over it again from
        // the earlier finished folder and retries.
        if (!out.ok)
          throw std::runtime_error("the chain failed at " + std::string(steps[i].name) +
                                   " with count " + std::to_string(out.count));
      }
    }
    // The marker is written last, so a folder counts as finished only after every step in it
    // succeeded.
    MarkDone(index);
    return Dir(index);
  }

 private:
  // Uses flock on a file in the root. The constructor blocks until no other process holds the
  // lock, and the destructor releases it. The file itself is never removed.
  class Lock {
   public:
    explicit Lock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
      if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
    }
    ~Lock() {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }

   private:
    int fd_;
  };

  std::string Dir(int index) const { return root_ + std::to_string(index) + "/"; }
  // Only the marker counts: a folder with database files but no marker is treated as unfinished.
  bool Done(int index) const { return fs::exists(Dir(index) + ".done"); }
  void MarkDone(int index) const { std::ofstream(Dir(index) + ".done") << "made\n"; }

  // Removes any leftover demo folder, such as one from a process that died halfway, so the demo is
  // built into an empty place.
  void MakeLevel0() {
    std::error_code ignored;
    fs::remove_all(root_ + "demo", ignored);
    test::DemoOptions options;
    options.ServerOrders = true;
    const auto demo = test::MakeDemoInstallation(root_ + "demo", options);
    // Listed in the same order as kFileNames, so from[i] is copied to the matching file name.
    const std::array<std::string, kSpDbCount> from = {
        demo.BaseDb,  demo.ConfigDb, demo.OrdersDb, demo.ServerOrdersDb, demo.VedanDb,
        demo.PriceDb, demo.ZaproDb,  demo.CutvelDb, demo.SystemDb};
    const std::string dir0 = Dir(0);
    fs::create_directories(dir0);
    for (int i = 0; i < kSpDbCount; ++i) {
      fs::copy_file(from[i], dir0 + kFileNames[i], fs::copy_options::overwrite_existing);
      // Every copy inherits this; without a flush per commit the tests run
      // several times faster and see the same results.
      const std::string gfix = "gfix -write async -user '" + std::string(kUser) + "' '" + dir0 +
                               kFileNames[i] + "' >/dev/null 2>&1";
      // Any non-zero exit of the shell command, including gfix not being found, stops template
      // making and leaves folder 0 unmarked.
      if (std::system(gfix.c_str()) != 0) throw std::runtime_error("gfix failed on " + from[i]);
    }
    // Only the copies in folder 0 are kept; the demo installation itself is removed.
    fs::remove_all(root_ + "demo", ignored);
    MarkDone(0);
  }

  std::string root_;
  bool own_ = false;
};

// Created on first use and destroyed at program exit, so a private temporary root lasts exactly as
// long as the test process.
Templates& TheTemplates() {
  static Templates templates;
  return templates;
}

std::string TypeText(std::int64_t type, std::int64_t subType, std::int64_t charLength,
                     std::int64_t precision, std::int64_t scale) {
  // A negative scale on an integer type marks an exact numeric. Example: type 16, precision 18,
  // scale -4 gives NUMERIC(18,4) instead of BIGINT.
  if (scale < 0 && (type == 7 || type == 8 || type == 16))
    return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(-scale) + ")";
  switch (type) {
    case 7:
      return "SMALLINT";
    case 8:
      return "INTEGER";
    case 16:
      return "BIGINT";
    case 10:
      return "FLOAT";
    case 27:
      return "DOUBLE PRECISION";
    case 12:
      return "DATE";
    case 13:
      return "TIME";
    case 35:
      return "TIMESTAMP";
    case 14:
      return "CHAR(" + std::to_string(charLength) + ")";
    case 37:
      return "VARCHAR(" + std::to_string(charLength) + ")";
    case 261:
      return "BLOB SUB_TYPE " + std::to_string(subType);
    default:
      // Unlisted codes come back as TYPE n, so they still show up in snapshots and in ColumnType
      // comparisons.
      return "TYPE " + std::to_string(type);
  }
}

// Catalogue values may arrive as an integer, a double or text. Null reads as 0, and text that is
// not a number makes stoll throw.
std::int64_t Int(const fb::Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

// Trailing blanks are stripped so fixed-width CHAR values compare equal to their plain text. Null
// prints as a marker that no trimmed text can match.
std::string Text(const fb::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return "<null>";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  std::string s = std::get<std::string>(v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Upper-cases ASCII letters only; every other byte passes through unchanged. Catalogue lookups use
// it because the names are compared upper-cased.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

DbPaths CopyBefore(std::string_view step, const std::string& dir) {
  // Adds the trailing slash that PathsIn needs. An empty dir stays empty, which puts the files
  // relative to the current directory.
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  CopyDatabases(TheTemplates().Before(StepIndex(step)), folder);
  return PathsIn(folder);
}

void UseDatabases(const DbPaths& paths) {
  TTBFile& f = env().Setting.File;
  f.BaseDb = paths[0];
  f.ConfigDb = paths[1];
  f.OrdersDb = paths[2];
  f.ServerOrdersDb = paths[3];
  f.VedanDb = paths[4];
  f.PriceDb = paths[5];
  f.ZaproDb = paths[6];
  f.CutvelDb = paths[7];
  f.SystemDb = paths[8];
  env().Setting.DbUserParam = std::string("user_name=") + kUser;
  env().Setting.DbPasswordParam = std::string("password=") + kPassword;
}

// KolvoOperation is a global counter that the step adds to. Resetting it and taking a new TDM1 on
// every call keeps counts from carrying over between calls. The step is called through the member
// pointer stored in its row.
Outcome RunSp(std::string_view step) {
  const StepRow& row = StepOf(step);
  KolvoOperation = 0;
  TDM1 dm;
  const bool ok = (dm.*row.method)();
  return {ok, KolvoOperation};
}

// Each step gets its own RunSp, so each outcome is counted from zero. "end" yields an empty list,
// and an unknown name throws.
std::vector<std::pair<std::string, Outcome>> RunChain(std::string_view from) {
  std::vector<std::pair<std::string, Outcome>> outcomes;
  const auto steps = AllSteps();
  for (size_t i = StepIndex(from); i < steps.size(); ++i)
    outcomes.emplace_back(std::string(steps[i].name), RunSp(steps[i].name));
  return outcomes;
}

Db::Db(const std::string& path)
    : att_(fb::Attachment::Open(fb::ConnectionString("", path), {kUser, kPassword})) {}

Db::~Db() = default;

std::vector<fb::Row> Db::Query(const std::string& sql, const fb::Params& params) {
  // Each query gets its own read-committed, no-wait transaction, so it sees what other connections
  // have committed and does not wait on locks.
  fb::Transaction tr(att_, fb::TransactionOptions::ReadCommittedNoWait());
  std::vector<fb::Row> rows;
  {
    // The statement is scoped so that it is released before the commit.
    fb::Statement st(att_, tr, sql);
    rows = st.Query(tr, params);
  }
  tr.Commit();
  return rows;
}

void Db::Execute(const std::string& sql, const fb::Params& params) {
  // Each call commits on its own, so the change is visible to a step's connection as soon as
  // Execute returns.
  fb::Transaction tr(att_, fb::TransactionOptions::WriteConsistency());
  att_.Execute(tr, sql, params);
  tr.Commit();
}

std::int64_t Db::Scalar(const std::string& sql, const fb::Params& params) {
  const auto rows = Query(sql, params);
  // Throws when there is no row or no column, rather than returning 0.
  if (rows.empty() || rows.front().empty()) throw std::runtime_error("no value: " + sql);
  return Int(rows.front()[0]);
}

bool Db::HasTable(std::string_view table) {
  // Compares exactly against the upper-cased name, so a table created under a quoted mixed-case
  // name is not found.
  return Scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {Upper(table)}) >
         0;
}

namespace {
// Returns one row per column in declared order, with the type fields TypeText needs, so the row
// index gives the column's place.
constexpr const char* kColumnsSql =
    "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
    "f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE "
    "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION";
}

std::string Db::ColumnType(std::string_view table, std::string_view column) {
  // Formats the first column whose trimmed name equals the upper-cased column name; an empty
  // string means no match.
  for (const auto& r : Query(kColumnsSql, {Upper(table)}))
    if (Text(r[0]) == Upper(column))
      return TypeText(Int(r[1]), Int(r[2]), Int(r[3]), Int(r[4]), Int(r[5]));
  return {};
}

// The place is the 1-based row index. Example: a match in the fourth row returns 4. No match, or
// no such table, returns 0.
int Db::ColumnPlace(std::string_view table, std::string_view column) {
  const auto rows = Query(kColumnsSql, {Upper(table)});
  for (size_t i = 0; i < rows.size(); ++i)
    if (Text(rows[i][0]) == Upper(column)) return static_cast<int>(i) + 1;
  return 0;
}

int Db::ColumnCount(std::string_view table) {
  // A missing table has no rows and so gives 0.
  return static_cast<int>(Query(kColumnsSql, {Upper(table)}).size());
}

bool Db::HasGenerator(std::string_view name) {
  return Scalar("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", {Upper(name)}) >
         0;
}

bool Db::HasTrigger(std::string_view name) {
  return Scalar("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", {Upper(name)}) > 0;
}

std::optional<bool> Db::IndexUnique(std::string_view name) {
  // A null unique flag counts as not unique; no matching row yields nullopt.
  const auto rows =
      Query("SELECT COALESCE(RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?",
            {Upper(name)});
  if (rows.empty()) return std::nullopt;
  return Int(rows.front()[0]) == 1;
}

std::pair<std::int64_t, std::int64_t> Db::Level() {
  // A record that never received a service pack has neither column: level 0.
  const std::string sp = ColumnPlace("tb_Setting", "ServicePack") ? "ServicePack" : "0";
  const std::string build = ColumnPlace("tb_Setting", "Build") ? "Build" : "0";
  const auto rows = Query("SELECT " + sp + ", " + build + " FROM tb_Setting");
  // Only the first row is read; an empty table throws.
  if (rows.empty()) throw std::runtime_error("no version record");
  return {Int(rows.front()[0]), Int(rows.front()[1])};
}

// The output is deterministic: objects are listed in name order and rows are sorted as text, so
// two snapshots differ only when the content differs.
std::string Db::Snapshot() {
  std::string out;
  const auto tables = Query(
      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
      "ORDER BY RDB$RELATION_NAME");
  for (const auto& t : tables) {
    const std::string table = Text(t[0]);
    out += "table " + table + "\n";
    std::string columns;
    for (const auto& r : Query(kColumnsSql, {table})) {
      out += "  " + Text(r[0]) + " " +
             TypeText(Int(r[1]), Int(r[2]), Int(r[3]), Int(r[4]), Int(r[5])) + "\n";
      if (Int(r[1]) == 261) continue;  // blobs are compared by the other columns' rows
      // Builds the select list from the non-blob columns in declared order.
      columns += (columns.empty() ? "" : ", ") + Text(r[0]);
    }
    // A table with only blob columns, or with no columns, is listed without rows.
    if (columns.empty()) continue;
    std::vector<std::string> lines;
    for (const auto& row : Query("SELECT " + columns + " FROM " + table)) {
      std::string line;
      for (const auto& v : row) line += Text(v) + "|";
      lines.push_back(line);
    }
    // Sorting makes the text independent of the order in which the database returns rows.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) out += "    " + line + "\n";
  }
  for (const auto& r : Query("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE "
                             "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
    out += "generator " + Text(r[0]) + " " +
           std::to_string(Scalar("SELECT GEN_ID(" + Text(r[0]) + ", 0) FROM RDB$DATABASE")) + "\n";
  for (const auto& r : Query("SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
                             "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
    out += "trigger " + Text(r[0]) + " " + Text(r[1]) + "\n";
  for (const auto& r : Query("SELECT TRIM(RDB$INDEX_NAME), TRIM(RDB$RELATION_NAME), "
                             "COALESCE(RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES WHERE "
                             "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
    out += "index " + Text(r[0]) + " " + Text(r[1]) + " " + Text(r[2]) + "\n";
  return out;
}

}  // namespace tb::sptest
