// Demo installations for tests: a complete installation of the suite at
// level 0 (registry files, program folder, data folders, Firebird folder and
// the databases, owned by the user tb5.N), made by scripts/demo.
//
//   auto demo = tb::test::MakeDemoInstallation(t.Dir() + "inst");
//   setenv("TAMBRIS_REGISTRY_DIR", demo.RegistryDir.c_str(), 1);
//   ... run the updater ...
//   EXPECT_EQ(tb::test::IsqlValue(demo.BaseDb, "SELECT ServicePack FROM tb_Setting;"), "12");
//
// scripts/demo runs once per option set into a template folder, shared by
// the test processes of one scripts/test run ($TB_TEST_RUN_DIR) or else kept
// for this process; each call copies the template and points its text files
// (registry, INI files, alias file) at the copy.
//
// Embedded Firebird lets one process at a time open a database file: copy
// and check with isql-fb only while no attachment of the test holds it.
#pragma once

#include <string>
#include <vector>

namespace tb::test {

struct DemoOptions {
  int Number = 7;             // installation number; the databases belong to tb5.<Number>
  int Rows = 0;               // rows added to each data-fix table (benchmarks)
  bool ServerOrders = false;  // a server-side orders database named in aliases.conf
};

// Every folder ends with "/". Database paths by their catalogue names; a
// database that the options leave out has an empty path.
struct DemoInstallation {
  int Number = 7;
  std::string User;         // "tb5.<Number>"
  std::string Root;         // the folder given to MakeDemoInstallation
  std::string RegistryDir;  // machine.reg; for TAMBRIS_REGISTRY_DIR
  std::string DirProgram;   // tb.ini, tb_<Number>.ini and the old program files
  std::string DirBase;      // the registry's DirBase
  std::string BasePath;     // DirBase + "Tambris700/"
  std::string FirebirdDir;  // aliases.conf
  std::string BaseDb, ConfigDb, CutvelDb, SystemDb, OrdersDb, VedanDb, PriceDb, ZaproDb,
      OrdersTMPDb, OrdersTMP2Db, OrdersTMP3Db, ServerOrdersDb;

  struct Database {
    std::string Name;  // catalogue name, e.g. "BaseDb"
    std::string Path;
  };
  // Every database that exists in this installation, the nine of the
  // service-pack chain first, then the temporary orders databases.
  std::vector<Database> Databases() const;
};

// Makes the installation in `dir` (created; it must be missing or empty).
// Throws std::runtime_error when scripts/demo fails or the copy cannot be made.
DemoInstallation MakeDemoInstallation(const std::string& dir, const DemoOptions& options = {});

// The source tree: $TB_SOURCE_DIR, else the tree this file was compiled from.
std::string SourceDir();

struct IsqlResult {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};

// Runs `sql` through isql-fb on `database` as `user`, stopping at the first
// failing statement (exit code 1 then).
IsqlResult RunIsql(const std::string& database, const std::string& sql,
                   const std::string& user = "tb5.7");

// `line` with blanks trimmed and runs of blanks (tabs, CR) shrunk to one.
std::string SqueezedBlanks(const std::string& line);

// The output of `sql` without headings, one entry per non-empty line, with
// blanks trimmed and runs of blanks between columns shrunk to one
// ("5 2 300"). Throws std::runtime_error with isql's output when it fails.
std::vector<std::string> IsqlLines(const std::string& database, const std::string& sql,
                                   const std::string& user = "tb5.7");

// The single line of IsqlLines; throws unless there is exactly one.
std::string IsqlValue(const std::string& database, const std::string& sql,
                      const std::string& user = "tb5.7");

}  // namespace tb::test
