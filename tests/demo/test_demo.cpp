// The demo installation that tests, benchmarks and the README's run command
// start from: its files, its databases at level 0, the rows that the data
// fixes of the service packs work on, and the options of scripts/demo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_registry.h"
#include "support/demo_fixture.h"

namespace fs = std::filesystem;
using tb::test::DemoInstallation;
using tb::test::DemoOptions;
using tb::test::IsqlLines;
using tb::test::IsqlValue;
using tb::test::MakeDemoInstallation;
using tb::test::RunIsql;

namespace {

// Reads the file as raw bytes through its stream buffer; a missing or unreadable file yields an
// empty string rather than an exception, so content checks fail instead of aborting the test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test builds its installations in a fresh temporary folder. The constructor makes the folder
// and the destructor removes it with everything in it, so tests never share paths and a rerun
// starts empty.
class DemoTest : public testing::Test {
 protected:
  DemoTest() {
    std::string pattern = testing::TempDir() + "/tb-demo-test-XXXXXX";
    // mkdtemp overwrites the six X's inside the string's own buffer, so pattern then holds the
    // folder actually made. A failure throws, which gtest reports as a failure of the test that
    // was being built.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    // The trailing slash lets callers join names by plain concatenation, as in dir_ + "inst" or
    // dir_ + "demo/Program/...".
    dir_ = pattern + "/";
  }
  // The error_code overload keeps a removal problem from throwing out of a destructor.
  ~DemoTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // An empty DemoOptions gives the plain installation that the other tests compare against; name
  // must be a folder not used before in this test, or the fixture refuses it.
  DemoInstallation Make(const std::string& name, const DemoOptions& o = {}) {
    return MakeDemoInstallation(dir_ + name, o);
  }

  // scripts/demo run directly: its exit code and what it printed.
  tb::test::IsqlResult Script(const std::string& args) {
    // Output from both streams is merged into one, and stdin comes from /dev/null so that a prompt
    // in the script cannot wait on the test run. The quotes keep a source path with spaces as one
    // word.
    std::string command =
        "bash '" + tb::test::SourceDir() + "/scripts/demo' " + args + " 2>&1 </dev/null";
    tb::test::IsqlResult r;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // The loop reads until fread returns 0, so output of any length is kept whole.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      r.Output.append(buffer, n);
    int status = pclose(pipe);
    // pclose gives a wait status. A script ended by a signal maps to -1, which no test's expected
    // exit code (0, 1 or 2) can match.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string dir_;
};

// Reads a value under the machine hive's install key. An absent value or one of a non-string type
// gives "<missing>", which shows up as a plain mismatch instead of throwing bad_variant_access.
std::string RegString(tb::platform::FileRegistry& reg, const char* name) {
  auto v = reg.ReadValue(tb::platform::Hive::LocalMachine, "SOFTWARE\\Velmar\\Тамбрис\\7.00", name);
  if (!v || !std::holds_alternative<std::string>(*v)) return "<missing>";
  return std::get<std::string>(*v);
}

TEST_F(DemoTest, RegistryFoldersAndProgramFilesPointAtTheCopy) {
  DemoInstallation d = Make("inst");

  // The machine hive is read even though user.reg does not exist yet, as the next check requires.
  tb::platform::FileRegistry reg(d.RegistryDir + "machine.reg", d.RegistryDir + "user.reg");
  EXPECT_EQ(RegString(reg, "DirProgram"), d.DirProgram);
  EXPECT_EQ(RegString(reg, "DirBase"), d.DirBase);
  EXPECT_EQ(RegString(reg, "typeInstall"), "h");
  // The updater has never run here: no per-user key yet.
  EXPECT_FALSE(fs::exists(d.RegistryDir + "user.reg"));

  EXPECT_TRUE(fs::is_directory(d.DirProgram));
  EXPECT_TRUE(fs::is_directory(d.DirBase + "Версия/700/"));
  // EXPECT_EQ compares whole files, so both ini files must hold exactly this one section and key,
  // pointing at the copy's Firebird folder.
  const std::string ini = "[Server]\nDirectoryFirebird=" + d.FirebirdDir + "\n";
  EXPECT_EQ(ReadFile(d.DirProgram + "tb.ini"), ini);
  EXPECT_EQ(ReadFile(d.DirProgram + "tb_7.ini"), ini);
  for (const char* f : {"tb700_h.exe", "tb700_d.exe", "zelar700.exe", "tb5.bpl"}) {
    // Each program file the updater overwrites must hold the fixture's own marker text, so no real
    // program sits in the copy.
    EXPECT_NE(ReadFile(d.DirProgram + f).find("stand-in"), std::string::npos) << f;
  }

  std::string aliases = ReadFile(d.FirebirdDir + "aliases.conf");
  EXPECT_FALSE(aliases.empty());
  // Without the ServerOrders option, no alias for a server-side orders database is written;
  // InstallationNumberAndServerOrders checks the other case.
  EXPECT_EQ(aliases.find("tbServerOrders_"), std::string::npos);

  EXPECT_TRUE(d.ServerOrdersDb.empty());
  // Eleven databases without ServerOrders; the option adds a twelfth.
  ASSERT_EQ(d.Databases().size(), 11u);
  for (auto& db : d.Databases()) EXPECT_TRUE(fs::is_regular_file(db.Path)) << db.Name;
}

TEST_F(DemoTest, EveryDatabaseIsOneVersionRecordAtLevel0OwnedByTheUser) {
  DemoInstallation d = Make("inst");
  int withoutLevelColumns = 0, withLevelColumns = 0;
  for (auto& db : d.Databases()) {
    SCOPED_TRACE(db.Name);
    // Four queries, one output line each: the record count with its highest Version, the
    // database's owner, the distinct owners of user tables, and how many of the two level columns
    // tb_Setting has.
    std::vector<std::string> lines = IsqlLines(
        db.Path,
        "SELECT COUNT(*), MAX(Version) FROM tb_Setting;"
        "SELECT TRIM(MON$OWNER) FROM MON$DATABASE;"
        "SELECT DISTINCT TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0;"
        "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'TB_SETTING'"
        " AND RDB$FIELD_NAME IN ('SERVICEPACK', 'BUILD');");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1 700");
    // The owner is tb5.<installation number>; with default options that is tb5.7, as the number
    // option test shows for 12.
    EXPECT_EQ(lines[1], "tb5.7");
    // A single line from DISTINCT means every user table has that same owner.
    EXPECT_EQ(lines[2], "tb5.7");
    // "0" is a record with no level columns. Any other count must be both columns, and then both
    // must hold 0.
    if (lines[3] == "0") {
      ++withoutLevelColumns;
    } else {
      ASSERT_EQ(lines[3], "2");
      EXPECT_EQ(IsqlValue(db.Path, "SELECT ServicePack, Build FROM tb_Setting;"), "0 0");
      ++withLevelColumns;
    }
  }
  // Both shapes of a level-0 record occur, so the updater meets both.
  EXPECT_GT(withoutLevelColumns, 0);
  EXPECT_GT(withLevelColumns, 0);
}

TEST_F(DemoTest, TheUserNameInUpperCaseIsAnotherUserWithoutRights) {
  DemoInstallation d = Make("inst");
  // The same name in upper case must reach the engine as another user: the query fails with a
  // permission error instead of reading rows.
  tb::test::IsqlResult r = RunIsql(d.BaseDb, "SELECT Version FROM tb_Setting;", "TB5.7");
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("no permission"), std::string::npos) << r.Output;
}

TEST_F(DemoTest, SampleRowsForEveryDataFix) {
  DemoInstallation d = Make("inst");

  // Kind-A sizes with the products they go to, and a row of another kind.
  EXPECT_EQ(IsqlLines(d.OrdersDb,
                      "SELECT z.NOM, z.NumberProduct, z.Razmer FROM p_Razmer z"
                      " JOIN Product p ON p.NOM = z.NOM AND p.NumberProduct = z.NumberProduct"
                      " WHERE z.vid = 'A' ORDER BY 1, 2;"),
            (std::vector<std::string>{"5 2 3", "6 1 15"}));
  // One p_Razmer row of another kind than A, two payments with an empty VidPaid, and two with a
  // non-empty or null VidPaid, so a fix keyed on the empty value has rows on both sides.
  EXPECT_EQ(IsqlLines(d.OrdersDb,
                      "SELECT COUNT(*) FROM p_Razmer WHERE vid <> 'A';"
                      "SELECT COUNT(*) FROM o_Paid WHERE VidPaid = '';"
                      "SELECT COUNT(*) FROM o_Paid WHERE VidPaid <> '' OR VidPaid IS NULL;"),
            (std::vector<std::string>{"1", "2", "2"}));
  // Exactly four O_K rows, read in ascending order of NORMHOUR, with these values.
  EXPECT_EQ(IsqlLines(d.OrdersDb, "SELECT NORMHOUR FROM O_K ORDER BY NORMHOUR;"),
            (std::vector<std::string>{"0", "5", "999", "1000"}));

  // The copy of service pack 08.1 takes k_Price's rows by position into a
  // table of this column list: it must work on the demo's k_Price.
  EXPECT_EQ(IsqlLines(d.OrdersDb,
                      "CREATE TABLE K_TONIROVKA (NOM INT, NUMBERPRODUCT SMALLINT, NUMBERELEMENT "
                      "SMALLINT, KODCAPITAL SMALLINT, COSTCAPITAL NUMERIC(8,2));"
                      "COMMIT;"
                      "INSERT INTO k_Tonirovka SELECT * FROM k_Price;"
                      "SELECT COUNT(*) FROM k_Tonirovka t JOIN k_Price p ON p.Nom = t.Nom"
                      " AND p.NumberProduct = t.NumberProduct AND p.CostCapital = t.CostCapital;"),
            (std::vector<std::string>{"3"}));

  // Exactly one Zapro row with the fractional quantity 2.5.
  EXPECT_EQ(IsqlValue(d.ZaproDb, "SELECT COUNT(*) FROM Zapro WHERE Quantity = 2.5;"), "1");

  // Base and config databases carry the same sample: three rows each in set_Config and
  // STOCK_COLOR, and no K_FACTOR column yet.
  for (const std::string& db : {d.BaseDb, d.ConfigDb}) {
    SCOPED_TRACE(db);
    EXPECT_EQ(
        IsqlLines(db,
                  "SELECT COUNT(*) FROM set_Config;"
                  "SELECT COUNT(*) FROM STOCK_COLOR;"
                  "SELECT COUNT(*) FROM RDB$RELATION_FIELDS"
                  " WHERE RDB$RELATION_NAME = 'STOCK_COLOR' AND RDB$FIELD_NAME = 'K_FACTOR';"),
        (std::vector<std::string>{"3", "3", "0"}));
  }

  // A unique index on PRICE.KodMaterial must be possible, a plain one on
  // PRICEHISTORY finds repeated values.
  EXPECT_EQ(IsqlLines(d.PriceDb,
                      "SELECT COUNT(*), COUNT(DISTINCT KodMaterial) FROM PRICE;"
                      "SELECT COUNT(*), COUNT(DISTINCT KodMaterial) FROM PRICEHISTORY;"),
            (std::vector<std::string>{"3 3", "3 2"}));
}

// What the service packs retype, drop and rename must be there at level 0 in
// a form that lets each statement through: every retype widens (Firebird
// refuses a narrower NUMERIC and DOUBLE -> NUMERIC), every dropped table and
// column exists. One isql run per database stops at the first failure.
TEST_F(DemoTest, ChangesOfTheChainToOldObjectsGoThrough) {
  DemoInstallation d = Make("inst");
  // The stock column is widened twice and then read back, so the sample value 999999.9900 must
  // survive both retypes.
  const std::string baseChanges =
      "ALTER TABLE stock ALTER COLUMN PriceSale2 TYPE NUMERIC(12,4); COMMIT;"
      "ALTER TABLE STOCK ALTER COLUMN PRICESALE2 TYPE NUMERIC(18,4); COMMIT;"
      "DROP TRIGGER BI_W_STANOK; DROP GENERATOR GEN_W_STANOK; COMMIT;"
      "DROP TABLE W_STANOK; DROP TABLE DE_RISUNOK; DROP TABLE SET_SHOP;"
      "DROP TABLE SET_STOCKLIST; DROP TABLE STOCK_FURNITURA; COMMIT;"
      "ALTER TABLE stock_Group DROP Comment; ALTER TABLE Furnitura DROP Karta;"
      "ALTER TABLE set_Element DROP Karta; ALTER TABLE set_Producer DROP NumberStock; COMMIT;"
      "SELECT PriceSale2 FROM stock WHERE KodMaterial = 2;";
  std::string price;
  // PRICE and PRICEHISTORY get the same retypes. Each table's NUMERIC(12,4) step is committed
  // before the wider NUMERIC(18,x) steps.
  for (const char* t : {"PRICE", "PRICEHISTORY"}) {
    price +=
        std::string("ALTER TABLE ") + t + " ALTER COLUMN PriceSale2 TYPE NUMERIC(12,4); COMMIT;";
    for (const char* c : {"COSTBASE", "COSTBASENDS", "COST0", "PRICESALE2"}) {
      price += std::string("ALTER TABLE ") + t + " ALTER COLUMN " + c + " TYPE NUMERIC(18,4);";
    }
    price +=
        std::string("ALTER TABLE ") + t + " ALTER COLUMN PRICESALE TYPE NUMERIC(18,2); COMMIT;";
  }
  price +=
      "ALTER TABLE PriceHistory ALTER COLUMN DatePrice TYPE TIMESTAMP; COMMIT;"
      "SELECT PRICESALE2 FROM PRICE WHERE KodMaterial = 2;";

  // Keyed by the names Databases() reports; each entry is the script for one isql run and the
  // lines its final SELECT must print.
  const std::map<std::string, std::pair<std::string, std::vector<std::string>>> cases = {
      {"BaseDb", {baseChanges, {"999999.9900"}}},
      {"ConfigDb", {baseChanges, {"999999.9900"}}},
      {"OrdersDb",
       {"ALTER TABLE ORDERS ALTER COLUMN COST TYPE NUMERIC(18,2);"
        "ALTER TABLE ORDERS ALTER COLUMN PAID TYPE NUMERIC(18,2);"
        "ALTER TABLE O_ACCOUNT ALTER COLUMN COST TYPE NUMERIC(18,2);"
        "ALTER TABLE O_ACCOUNT ALTER COLUMN DISCOUNT TYPE NUMERIC(18,2);"
        "ALTER TABLE O_CHARGES ALTER COLUMN COST TYPE NUMERIC(18,2); COMMIT;"
        "ALTER TABLE o_Info DROP NumberShop; COMMIT;"
        "ALTER TABLE k_MaterialS ADD OtstupOut INTEGER; COMMIT;"
        "ALTER TABLE k_MaterialS ALTER COLUMN OtstupOut TO OtstupLeft; COMMIT;"
        "SELECT COST FROM ORDERS WHERE NOM = 6;",
        {"7200.50"}}},
      {"PriceDb", {price, {"999999.9900"}}},
      {"ZaproDb",
       {"ALTER TABLE Arrivals ALTER COLUMN Summa TYPE NUMERIC(12,4); COMMIT;"
        "ALTER TABLE Arrivals ALTER COLUMN Summa TYPE NUMERIC(12,4); COMMIT;"
        "ALTER TABLE ARRIVALS ALTER COLUMN SUMMA TYPE NUMERIC(18,4);"
        "ALTER TABLE ARRIVALS ALTER COLUMN COST TYPE NUMERIC(18,4);"
        "ALTER TABLE SUPPLIERCOST ALTER COLUMN COST TYPE NUMERIC(18,4);"
        "ALTER TABLE CHARGES ALTER COLUMN COST TYPE NUMERIC(18,4); COMMIT;"
        "ALTER TABLE Zapro DROP Quantity; ALTER TABLE Zapro DROP NumberStock;"
        "ALTER TABLE ArchiveZapro DROP NumberStock; ALTER TABLE ArrivalsList DROP NumberStock;"
        "ALTER TABLE ChargesList DROP NumberStock; COMMIT;"
        "SELECT Summa FROM Arrivals WHERE NumberMain = 2;",
        {"999999.9900"}}},
      {"VedanDb",
       {"ALTER TABLE stock_Group DROP Comment; COMMIT; SELECT COUNT(*) FROM stock_Group;", {"2"}}},
      {"SystemDb",
       {"DROP TRIGGER BI_HISTORY_MONEY; DROP GENERATOR GEN_HISTORY_MONEY; COMMIT;"
        "DROP TABLE HISTORY_MONEY; COMMIT; SELECT COUNT(*) FROM set_DocProfil;",
        {"1"}}},
  };
  // Databases without an entry are skipped.
  for (auto& db : d.Databases()) {
    auto it = cases.find(db.Name);
    if (it == cases.end()) continue;
    SCOPED_TRACE(db.Name);
    // The statements before the SELECT print nothing. A failure ends the run early, so the output
    // matches only if every one of them went through.
    EXPECT_EQ(IsqlLines(db.Path, it->second.first), it->second.second);
  }
}

TEST_F(DemoTest, RowsOptionAddsRowsToEveryDataFixTable) {
  DemoInstallation plain = Make("plain");
  DemoInstallation scaled = Make("scaled", {.Rows = 250});
  // The member pointer picks which database path of an installation a query runs on, so one list
  // serves both installations.
  struct Count {
    std::string DemoInstallation::*Db;
    const char* Sql;
  };
  const std::vector<Count> counts = {
      {&DemoInstallation::OrdersDb, "SELECT COUNT(*) FROM Product;"},
      {&DemoInstallation::OrdersDb,
       "SELECT COUNT(*) FROM p_Razmer z JOIN Product p ON p.NOM = z.NOM"
       " AND p.NumberProduct = z.NumberProduct WHERE z.vid = 'A';"},
      {&DemoInstallation::OrdersDb, "SELECT COUNT(*) FROM k_Price;"},
      {&DemoInstallation::OrdersDb, "SELECT COUNT(*) FROM o_Paid WHERE VidPaid = '';"},
      {&DemoInstallation::OrdersDb, "SELECT COUNT(*) FROM O_K;"},
      {&DemoInstallation::ZaproDb, "SELECT COUNT(*) FROM Zapro;"},
      {&DemoInstallation::BaseDb, "SELECT COUNT(*) FROM STOCK_COLOR;"},
      {&DemoInstallation::ConfigDb, "SELECT COUNT(*) FROM STOCK_COLOR;"},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.Sql);
    // stol throws on output that is not a number, which fails the test with the query shown by the
    // trace.
    long before = std::stol(IsqlValue(plain.*c.Db, c.Sql));
    long after = std::stol(IsqlValue(scaled.*c.Db, c.Sql));
    // Rows = 250 must add exactly 250 rows to each table, whatever its count at the plain level.
    EXPECT_EQ(after - before, 250);
  }
}

TEST_F(DemoTest, InstallationNumberAndServerOrders) {
  DemoInstallation d = Make("inst", {.Number = 12, .ServerOrders = true});
  // The installation number sets the database user: 12 gives tb5.12.
  EXPECT_EQ(d.User, "tb5.12");
  // The eleven usual databases plus the server-side orders database.
  ASSERT_EQ(d.Databases().size(), 12u);
  ASSERT_TRUE(fs::is_regular_file(d.ServerOrdersDb));

  std::string aliases = ReadFile(d.FirebirdDir + "aliases.conf");
  // The newlines on both sides make the alias a whole line of its own, named after the
  // installation number.
  EXPECT_NE(aliases.find("\ntbServerOrders_12 = " + d.ServerOrdersDb + "\n"), std::string::npos)
      << aliases;
  EXPECT_TRUE(fs::is_regular_file(d.DirProgram + "tb_12.ini"));

  for (const std::string& db : {d.ServerOrdersDb, d.BaseDb}) {
    // Run as tb5.12, the owner of these databases.
    EXPECT_EQ(IsqlValue(db, "SELECT TRIM(MON$OWNER) FROM MON$DATABASE;", "tb5.12"), "tb5.12");
  }
  // The server-side orders database has the schema and rows of the orders database.
  EXPECT_EQ(IsqlValue(d.ServerOrdersDb, "SELECT COUNT(*) FROM p_Razmer WHERE vid = 'A';", "tb5.12"),
            "2");
}

TEST_F(DemoTest, ScriptRefusesBadArguments) {
  // Each argument line is paired with a part of the message it must print. Every case ends with
  // exit code 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "--dir is required"},
      {"--number 7", "--dir is required"},
      {"--dir", "--dir needs a folder"},
      {"--dir " + dir_ + "x --number -1", "--number must be a whole number"},
      {"--dir " + dir_ + "x --number 7a", "--number must be a whole number"},
      {"--dir " + dir_ + "x --number 2147483648", "--number must be a whole number"},
      {"--dir " + dir_ + "x --rows ''", "--rows must be a whole number"},
      {"--dir " + dir_ + "x --rows 1e5", "--rows must be a whole number"},
      {"--dir " + dir_ + "x --server", "unknown argument: --server"},
  };
  for (auto& [args, message] : cases) {
    tb::test::IsqlResult r = Script(args);
    EXPECT_EQ(r.ExitCode, 2) << args;
    EXPECT_NE(r.Output.find(message), std::string::npos) << args << "\n" << r.Output;
  }
  // Not even the cases with a valid --dir make the folder.
  EXPECT_FALSE(fs::exists(dir_ + "x"));
}

TEST_F(DemoTest, ForceReplacesADemoInstallationAndNothingElse) {
  fs::create_directories(dir_ + "other");
  std::ofstream(dir_ + "other/keep.txt") << "not a demo";
  // --force only replaces a demo installation: a folder holding anything else is refused with code
  // 2 and its file kept.
  tb::test::IsqlResult r = Script("--dir " + dir_ + "other --force");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_TRUE(fs::exists(dir_ + "other/keep.txt")) << r.Output;

  // The first run into a fresh folder succeeds; its result is what the next steps try to replace.
  ASSERT_EQ(Script("--dir " + dir_ + "demo").ExitCode, 0);
  std::ofstream(dir_ + "demo/Program/left-over.txt") << "from before";
  // Without --force the existing demo and its extra file stay untouched.
  r = Script("--dir " + dir_ + "demo");
  EXPECT_EQ(r.ExitCode, 2) << "a second run without --force must refuse";
  EXPECT_TRUE(fs::exists(dir_ + "demo/Program/left-over.txt"));

  // With --force the whole copy is rebuilt: the extra file is gone and the databases belong to the
  // user of the new number 9.
  r = Script("--dir " + dir_ + "demo --force --number 9");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(fs::exists(dir_ + "demo/Program/left-over.txt"));
  EXPECT_EQ(IsqlValue(dir_ + "demo/Data/Tambris700/Base/Base.fdb",
                      "SELECT TRIM(MON$OWNER) FROM MON$DATABASE;", "tb5.9"),
            "tb5.9");
}

TEST_F(DemoTest, FixtureRefusesAFolderThatIsNotEmpty) {
  fs::create_directories(dir_ + "busy");
  std::ofstream(dir_ + "busy/file") << "x";
  // MakeDemoInstallation throws std::runtime_error for a folder that is not empty.
  EXPECT_THROW(Make("busy"), std::runtime_error);
}

}  // namespace

namespace {

// A command as another user (root runs the tests): its exit code and output.
tb::test::IsqlResult RunAs(const std::string& user, const std::string& command) {
  // Same capture as Script: merged streams, stdin from /dev/null, -1 for a run ended by a signal.
  const std::string line = "runuser -u " + user + " -- " + command + " 2>&1 </dev/null";
  tb::test::IsqlResult r;
  FILE* pipe = popen(line.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.Output.append(buffer, n);
  const int status = pclose(pipe);
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool CanRunAsAnotherUser() {
  // Needs an effective root user, and runuser found on PATH; command -v returns 0 only when it
  // finds the tool.
  return geteuid() == 0 && std::system("command -v runuser >/dev/null") == 0;
}

// The README's commands for a user who is not root, tried as one ("nobody").
class NotRoot : public DemoTest {
 protected:
  void SetUp() override {
    if (!CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and runuser";
    // mkdtemp makes the folder with mode 0700, so it is opened to all before the other user writes
    // into it.
    fs::permissions(dir_, fs::perms::all);  // the other user writes here
  }
};

// The embedded engine's lock folder belongs to the group firebird: outside it
// the demo says so in one line, with the folder and the remedy, and makes
// nothing.
TEST_F(NotRoot, DemoNamesTheLockFolderAndTheRemedy) {
  struct stat lock {};
  // The test is meaningful only when /tmp/firebird exists and others lack full rwx on it;
  // otherwise the demo would simply work as that user.
  if (stat("/tmp/firebird", &lock) != 0 || (lock.st_mode & S_IRWXO) == S_IRWXO)
    GTEST_SKIP() << "the engine's lock folder /tmp/firebird is open to every user here";
  // The other user runs a copy: the source tree may lie where only root reads
  // (a clone under /root).
  const std::string copy = dir_ + "src/";
  fs::create_directories(copy + "scripts");
  fs::create_directories(copy + "demo");
  for (const char* script : {"demo", "engine-probe"})
    fs::copy_file(tb::test::SourceDir() + "/scripts/" + script, copy + "scripts/" + script);
  fs::copy(tb::test::SourceDir() + "/demo/schema", copy + "demo/schema",
           fs::copy_options::recursive);
  // Adds read and execute for others to every entry below the copy. The recursive iterator does
  // not visit the copy folder itself, so the next line covers it.
  for (const auto& e : fs::recursive_directory_iterator(copy))
    fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  fs::permissions(copy, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const auto r = RunAs("nobody", "bash '" + copy + "scripts/demo' --dir '" + dir_ + "demo'");
  // Exit code 2, the whole output being exactly this one line, and no demo folder made.
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_EQ(r.Output,
            "demo: the embedded Firebird engine cannot use its lock folder /tmp/firebird/ (it "
            "belongs to the group firebird): run this as root, or add this user to the group (as "
            "root: usermod -aG firebird nobody) and log in again\n");
  EXPECT_FALSE(fs::exists(dir_ + "demo"));
}

// Packages missing, no root and no sudo (a minimal system): install-deps says
// that it needs root, instead of "sudo: command not found".
TEST_F(NotRoot, InstallDepsSaysItNeedsRootWithoutSudo) {
  // The script with one package that is never installed, and a PATH without
  // sudo.
  std::string script = ReadFile(tb::test::SourceDir() + "/scripts/install-deps");
  const std::string list = "libgtest-dev libgmock-dev";
  // The package list must be present, or the replacement below would apply at a wrong position.
  ASSERT_NE(script.find(list), std::string::npos);
  // Appends a package name that no system has, so the script always finds one missing.
  script.replace(script.find(list), list.size(), "libgtest-dev libgmock-dev tb-never-a-package");
  std::ofstream(dir_ + "install-deps") << script;
  fs::create_directories(dir_ + "bin");
  // Links each tool into a private bin, looked for in /usr/bin first and then /bin; a tool found
  // in neither is left out. sudo is not linked, so the script finds no sudo.
  for (const char* tool : {"bash", "dpkg-query", "grep", "id", "tee", "chmod", "rm", "apt-get"}) {
    const std::string found = "/usr/bin/" + std::string(tool);
    const std::string at = fs::exists(found) ? found : "/bin/" + std::string(tool);
    if (fs::exists(at)) fs::create_symlink(at, dir_ + "bin/" + tool);
  }
  // Others need read access, as the other user runs the script through bash rather than executing
  // it.
  fs::permissions(dir_ + "install-deps", fs::perms::owner_all | fs::perms::others_read);
  const auto r = RunAs("nobody", "env PATH='" + dir_ + "bin' bash '" + dir_ + "install-deps'");
  // Exit code 1 and exactly these three lines: the missing package, why it cannot be installed,
  // and the command to use as root.
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_EQ(r.Output,
            "install-deps: 1 package(s) missing: tb-never-a-package\n"
            "install-deps: installing them needs root, and this user (nobody) is not root and "
            "there is no sudo.\n"
            "install-deps: run it as root once, e.g.: su -c 'bash scripts/install-deps'\n");
}

}  // namespace
