// Faults an administrator meets: a database another program holds, a file
// that is no database, a read-only folder, a full disk, a server that does
// not answer. Each run must end with a clear message and exit code, change
// no program file and record no level; once the fault is gone, the next run
// completes with the state of an uninterrupted run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acceptance_support.h"
#include "migration/preflight.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A mount over a folder of the installation, undone when the object goes.
class Mount {
 public:
  // A tmpfs of `kib` KiB in place of `dir`, holding what `dir` held.
  static std::optional<Mount> Tmpfs(const std::string& dir, long kib) {
    const std::string saved = dir + ".saved";
    fs::rename(dir, saved);
    fs::create_directory(dir);
    const std::string options = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      fs::remove(dir);
      fs::rename(saved, dir);
      return std::nullopt;
    }
    Mount m(dir);
    m.saved_ = saved;
    fs::copy(saved, dir, fs::copy_options::recursive);
    return m;
  }
  // `dir` read-only.
  static std::optional<Mount> ReadOnly(const std::string& dir) {
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
    Mount m(dir);
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return std::nullopt;
    }
    return m;
  }

  Mount(Mount&& o) noexcept : dir_(std::move(o.dir_)), saved_(std::move(o.saved_)) {
    o.dir_.clear();
  }
  ~Mount() { Undo(); }

  // tmpfs: a new size.
  bool Resize(long kib) {
    const std::string options = "size=" + std::to_string(kib) + "k";
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }
  // Unmounts; a tmpfs leaves what it held in the folder.
  void Undo() {
    if (dir_.empty()) return;
    if (!saved_.empty()) {
      const std::string kept = dir_ + ".kept";
      fs::create_directory(kept);
      fs::copy(dir_, kept, fs::copy_options::recursive);
      umount2(dir_.c_str(), MNT_DETACH);
      fs::remove_all(dir_);
      fs::rename(kept, dir_);
      fs::remove_all(saved_);
    } else {
      umount2(dir_.c_str(), MNT_DETACH);
    }
    dir_.clear();
  }

 private:
  explicit Mount(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_, saved_;
};

long UsedKib(const std::string& dir) {
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) bytes += (e.file_size() + 4095) / 4096 * 4096;
  }
  return static_cast<long>(bytes / 1024);
}

class Faults : public ::testing::Test {
 protected:
  test::DemoInstallation Demo(const std::string& name = "inst") {
    auto demo = test::MakeDemoInstallation(t.Path(name));
    oldPrograms_.clear();
    WriteAsync(demo);
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe", "tb700_d.exe"}) {
      oldPrograms_.emplace_back(f, test::TestEnv::ReadFile(demo.DirProgram + f));
    }
    return demo;
  }

  // The run ended without installing: exit 1, the message on the terminal,
  // no level recorded, and each program file there, the old one or (replaced
  // before the failure) the new one.
  void ExpectNotInstalled(const test::DemoInstallation& demo, const Finished& f,
                          const std::string& message) {
    EXPECT_EQ(f.exitCode, 1) << f.out << f.terminal;
    EXPECT_THAT(f.terminal, HasSubstr(message)) << f.out;
    EXPECT_THAT(f.out, Not(HasSubstr("успешно завершено")));
    EXPECT_FALSE(fs::exists(demo.RegistryDir + "user.reg") &&
                 test::TestEnv::ReadFile(demo.RegistryDir + "user.reg").find("0000000c") !=
                     std::string::npos)
        << "the new level was recorded";
    for (const auto& [file, old] : oldPrograms_) {
      const std::string path = demo.DirProgram + file;
      EXPECT_TRUE(fs::exists(path)) << file << " is missing";
      if (!fs::exists(path)) continue;
      const std::string now = test::TestEnv::ReadFile(path);
      EXPECT_TRUE(now == old || (file != "tb700_d.exe" && now == EmbeddedProgram(file))) << file;
    }
  }

  // A later run completes: the state equals an uninterrupted run's.
  void ExpectLaterRunCompletes(const test::DemoInstallation& demo,
                               const std::vector<std::string>& args = {}, Access access = {}) {
    if (access.user.empty()) access = {demo.User, "", ""};
    const Finished f = RunUpdater(demo, args);
    ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
    for (const auto& db : ChainDatabases(demo)) {
      EXPECT_EQ(Level(access, db.Path), "12/0") << db.Name;
    }
    ExpectReferenceState(demo, access, true);
    for (const char* file : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
      EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + file) == EmbeddedProgram(file));
    }
  }

  test::TestEnv t;
  std::vector<std::pair<std::string, std::string>> oldPrograms_;
};

// Through the server, another program is attached to Base and has read
// every table. The run waits a bounded time for it to leave, saying on whom,
// and otherwise refuses before any change, naming it; when it leaves during
// the wait, the run goes on.
TEST_F(Faults, AUserConnectedThroughTheServerIsWaitedForThenNamed) {
  const std::string host = ServerHost();
  if (host.empty()) GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset; see scripts/test)";
  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "leaves during the wait" : "stays");
    const auto demo = Demo(leaves ? "leaves" : "stays");
    const Access remote{demo.User, host, PasswordOf(demo.Number)};
    std::vector<std::vector<std::string>> before;
    for (const auto& db : ChainDatabases(demo)) before.push_back(CatalogueDump(remote, db.Path));
    Holder holder(remote, demo.BaseDb, t.Path("holder.log"));
    const std::string waiting = "Ожидание отключения от " + demo.BaseDb + ": " + demo.User + " (";
    std::optional<KillPoint> release;
    if (leaves) {
      release = KillPoint{"release", std::nullopt, waiting, ""};
      release->instead = [&] { holder.Release(); };
    }
    const auto start = std::chrono::steady_clock::now();
    const Finished f = RunUpdater(demo, ServerArgs(demo, {"--wait", "3"}), release);
    if (leaves) {
      ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
      ExpectReferenceState(demo, remote, true);
      continue;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ExpectNotInstalled(demo, f,
                       "К базе данных " + demo.BaseDb + " подключены: " + demo.User + " (");
    EXPECT_THAT(f.terminal, HasSubstr(waiting));
    std::size_t i = 0;
    for (const auto& db : ChainDatabases(demo)) {
      EXPECT_EQ(CatalogueDump(remote, db.Path), before[i++]) << db.Name << " was changed";
    }
    holder.Release();
    ExpectLaterRunCompletes(demo, ServerArgs(demo), remote);
  }
}

// A second updater on the same installation while the first one runs, on
// the embedded engine and through the server: it is refused at once (exit 2)
// and the first ends as if it had been alone.
TEST_F(Faults, ASecondUpdaterIsRefusedWhileTheFirstRuns) {
  for (const bool server : {false, true}) {
    SCOPED_TRACE(server ? "server" : "embedded");
    const std::string host = server ? ServerHost() : "";
    if (server && host.empty()) {
      GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset; see scripts/test)";
    }
    const auto demo = Demo(server ? "server" : "embedded");
    const Access access =
        server ? Access{demo.User, host, PasswordOf(demo.Number)} : Access{demo.User, "", ""};
    std::vector<std::string> args;
    if (server) args = ServerArgs(demo);
    Finished second;
    KillPoint midway{"second", std::nullopt, "Установка Service Pack 05", ""};
    midway.instead = [&] { second = RunUpdater(demo, args); };
    const Finished first = RunUpdater(demo, args, midway);
    EXPECT_EQ(second.exitCode, 2) << second.out << second.terminal;
    EXPECT_THAT(second.terminal, HasSubstr("Эту установку уже обновляет другая программа"));
    ASSERT_EQ(first.exitCode, 0) << first.out << first.terminal;
    EXPECT_TRUE(fs::exists(demo.BasePath + "upgrade_7_12_h.lock"));
    ExpectReferenceState(demo, access, true);
  }
}

// A database that cannot be opened is not passed over as if it were done:
// another process holding it (the embedded engine admits one), a file that
// is no database, a server that does not answer.
TEST_F(Faults, DatabaseThatCannotBeOpenedStopsTheRunBeforeAnyFile) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};

  {
    SCOPED_TRACE("held by another process");
    Holder holder(local, demo.VedanDb, t.Path("holder.log"));
    const Finished f = RunUpdater(demo, {});
    ExpectNotInstalled(demo, f, demo.VedanDb + "; Файл занят программой: isql-fb (процесс ");
    EXPECT_THAT(LoggedCodes(demo), Contains(433));
  }
  {
    SCOPED_TRACE("no database");
    fs::rename(demo.PriceDb, demo.PriceDb + ".real");
    test::TestEnv::ReadFile(demo.PriceDb + ".real");  // still there
    t.WriteFile(demo.PriceDb, std::string(8192, 'x'));
    const Finished f = RunUpdater(demo, {});
    ExpectNotInstalled(demo, f, demo.PriceDb);
    EXPECT_EQ(test::TestEnv::ReadFile(demo.PriceDb), std::string(8192, 'x'));
    fs::remove(demo.PriceDb);
    fs::rename(demo.PriceDb + ".real", demo.PriceDb);
  }
  {
    SCOPED_TRACE("no server");
    // A port of this machine where nothing listens.
    const Finished f = RunUpdater(demo, {"--firebird-host", "127.0.0.1/1"});
    ExpectNotInstalled(demo, f, "Установка невозможна");
  }
  ExpectLaterRunCompletes(demo);
}

// A database that one run could not open stays behind at its level while the
// others reach 12; once it can be opened again, the next run brings it up
// from there: the lowest level counts every database that exists, Config
// too, so its rows are not skipped.
TEST_F(Faults, ADatabaseLeftBehindByOneRunIsBroughtUpByTheNext) {
  for (const std::string name : {"BaseDb", "ConfigDb", "OrdersDb"}) {
    SCOPED_TRACE(name);
    const auto demo = Demo(name);
    std::string path;
    for (const auto& db : ChainDatabases(demo)) {
      if (db.Name == name) path = db.Path;
    }
    ASSERT_FALSE(path.empty());
    fs::rename(path, path + ".real");
    t.WriteFile(path, std::string(8192, 'x'));
    const Finished first = RunUpdater(demo, {});
    ExpectNotInstalled(demo, first,
                       "Установка невозможна; База данных не открылась: " + path +
                           "; Причина: файл не является базой данных или повреждён");
    fs::remove(path);
    fs::rename(path + ".real", path);
    EXPECT_THAT(LoggedCodes(demo), Contains(433));
    ExpectLaterRunCompletes(demo);
  }
}

// A read-only folder: the engine cannot open the database in it for writing.
TEST_F(Faults, ReadOnlyDatabaseFolderStopsTheRunUntilWritable) {
  const auto demo = Demo();
  auto readOnly = Mount::ReadOnly(demo.BasePath + "Zapro");
  if (!readOnly) GTEST_SKIP() << "no read-only bind mount here (needs root)";
  const Finished f = RunUpdater(demo, {});
  ExpectNotInstalled(demo, f, demo.ZaproDb);
  EXPECT_THAT(LoggedCodes(demo), Contains(433));
  readOnly->Undo();
  ExpectLaterRunCompletes(demo);
}

std::string BackupRootOf(const test::DemoInstallation& demo) {
  return demo.DirBase + "Версия/700/Info/backup/";
}

// The set folders under the backup root, by name.
std::vector<std::string> BackupSets(const test::DemoInstallation& demo) {
  std::vector<std::string> sets;
  if (!fs::exists(BackupRootOf(demo))) return sets;
  for (const auto& e : fs::directory_iterator(BackupRootOf(demo))) sets.push_back(e.path());
  std::sort(sets.begin(), sets.end());
  return sets;
}

// The databases' disk fills up during the chain; the programs' disk fills up
// while the largest program is unpacked.
TEST_F(Faults, FullDiskStopsTheRun) {
  {
    SCOPED_TRACE("databases");
    const auto demo = Demo("full-data");
    const Access local{demo.User, "", ""};
    const auto before = Dumps(demo, local);
    const std::string dir = demo.BasePath + "Base";
    const long used = UsedKib(dir);
    // Too little room for the databases' backups and the chain's growth: the
    // pre-flight refuses before anything is made.
    auto disk = Mount::Tmpfs(dir, used + 1024);
    if (!disk) GTEST_SKIP() << "no tmpfs mount here (needs root)";
    Finished f = RunUpdater(demo, {});
    ExpectNotInstalled(demo, f, "BaseDb (" + demo.BaseDb + "): на диске свободно");
    EXPECT_THAT(f.terminal, HasSubstr("освободите место"));
    EXPECT_TRUE(BackupSets(demo).empty());

    // Room enough at the start; the disk then fills up once steps 01 to 04
    // have changed every database.
    ASSERT_TRUE(disk->Resize(used + 40 * 1024));
    KillPoint fill{"fill", std::nullopt, "Установка Service Pack 05", ""};
    fill.instead = [&] { ASSERT_TRUE(disk->Resize(UsedKib(dir) + 8)); };
    f = RunUpdater(demo, {}, fill);
    ExpectNotInstalled(demo, f, "Установка невозможна; Код: sp.");
    EXPECT_THAT(LoggedCodes(demo), Not(Contains(4)));
    const auto sets = BackupSets(demo);
    ASSERT_EQ(sets.size(), 1u);
    // The message names the set and how to put it back.
    EXPECT_THAT(f.terminal, HasSubstr(sets[0]));
    EXPECT_THAT(f.terminal, HasSubstr("--restore-backup \"" + sets[0] + "\""));
    ASSERT_NE(Dumps(demo, local), before) << "the failed run changed nothing to restore";

    // Firebird 3 can leave the table whose creation met the full disk half
    // made (no format); the backup puts every database back as it was.
    ASSERT_TRUE(disk->Resize(used + 40 * 1024));
    f = RunUpdater(demo, {"--restore-backup"});
    ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
    EXPECT_THAT(f.out, HasSubstr("Базы данных восстановлены"));
    ExpectDumps(demo, local, before);
  }
  {
    SCOPED_TRACE("programs");
    const auto demo = Demo("full-programs");
    const std::string dir = demo.DirProgram.substr(0, demo.DirProgram.size() - 1);
    auto disk = Mount::Tmpfs(dir, 2048);
    ASSERT_TRUE(disk);
    const Finished f = RunUpdater(demo, {});
    ExpectNotInstalled(demo, f, "Error 12_107");
    EXPECT_THAT(f.out, HasSubstr("Обновление не установлено"));
    const auto codes = LoggedCodes(demo);
    EXPECT_THAT(codes, Contains(64));
    EXPECT_THAT(codes, Contains(5));
    for (const auto& entry : fs::directory_iterator(demo.DirProgram)) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << " was left behind";
    }
    disk->Undo();
    ExpectLaterRunCompletes(demo);
  }
}

// Databases a later release brought to 13/5, with no level recorded on the
// workstation (a second user of it) and with 12 recorded: the plan and the
// run refuse with exit 2, and nothing changes (the program files, the
// workstation's registry, every database's level, build, catalogue and rows).
TEST_F(Faults, DatabasesAboveThisUpdaterAreRefusedBeforeAnyChange) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};
  for (const auto& db : ChainDatabases(demo)) {
    if (Isql(local, db.Path,
             "SELECT COUNT(*) FROM RDB$RELATION_FIELDS "
             "WHERE RDB$RELATION_NAME = 'TB_SETTING' AND RDB$FIELD_NAME = 'SERVICEPACK';")
            .at(0) == "0")
      Isql(local, db.Path, "ALTER TABLE tb_Setting ADD ServicePack INTEGER, ADD Build INTEGER;");
    Isql(local, db.Path, "UPDATE tb_Setting SET ServicePack = 13, Build = 5;");
  }
  const std::string userReg = demo.RegistryDir + "user.reg";
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "level 12 recorded" : "no level recorded");
    if (recorded) {
      t.WriteFile(userReg,
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n"
                  "\"ServicePack\"=dword:0000000c\n\"Build\"=dword:00000000\n");
    } else {
      fs::remove(userReg);
    }
    const auto programs = InstallationFiles(demo.DirProgram);
    const auto registry = InstallationFiles(demo.RegistryDir);
    const auto before = Dumps(demo, local);

    const Finished plan = RunUpdater(demo, {"--plan"});
    EXPECT_EQ(plan.exitCode, 2) << plan.out << plan.terminal;
    EXPECT_THAT(plan.out, HasSubstr("BaseDb (" + demo.BaseDb + "): НЕЛЬЗЯ: уровень 13 новее"));
    EXPECT_THAT(plan.out, HasSubstr("Установка невозможна"));

    const Finished run = RunUpdater(demo, {});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.terminal;
    EXPECT_THAT(run.out, HasSubstr("Базы данных обновлены более новой версией: Base.fdb"));
    EXPECT_THAT(run.out, Not(HasSubstr("успешно")));
    EXPECT_EQ(InstallationFiles(demo.DirProgram), programs);
    EXPECT_EQ(InstallationFiles(demo.RegistryDir), registry);
    ExpectDumps(demo, local, before);
    for (const auto& db : ChainDatabases(demo)) EXPECT_EQ(Level(local, db.Path), "13/5") << db.Name;
  }
}

// What the chain's guards take as they find it, on the real engine: a table
// the chain creates already there at level 0 with columns of its own, and
// (at level 12) a column moved by hand. The plan and the run name it as a
// warning, and the run completes. What the check after the chain would
// reject and no due step changes (a dropped column put back by hand) is
// refused by the plan and by the run before any change; once it is put
// right, the next run completes. No run strands the installation.
TEST_F(Faults, WhatTheChainTakesAsItFindsItWarnsAndWhatItWouldRejectIsRefusedFirst) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};
  Isql(local, demo.BaseDb, "CREATE TABLE stanok_mission (NumberMain INT, Station VARCHAR(20));");
  const std::string table = "таблица STANOK_MISSION была до обновления без столбца FILENAME";
  const Finished plan0 = RunUpdater(demo, {"--plan"});
  EXPECT_EQ(plan0.exitCode, 0) << plan0.out << plan0.terminal;
  EXPECT_THAT(plan0.out, HasSubstr("принимается как есть: " + table));
  const Finished run0 = RunUpdater(demo, {});
  ASSERT_EQ(run0.exitCode, 0) << run0.out << run0.terminal;
  EXPECT_THAT(run0.out, HasSubstr("Предупреждение: обновление приняло как есть"));
  EXPECT_THAT(run0.out, HasSubstr("BaseDb (" + demo.BaseDb + "): " + table));

  Isql(local, demo.OrdersDb, "ALTER TABLE k_Razdel ALTER COLUMN NumberElement20 POSITION 1;");
  const std::string moved = "столбец K_RAZDEL.NUMBERELEMENT20 не на своём месте";
  const Finished plan12 = RunUpdater(demo, {"--plan"});
  EXPECT_EQ(plan12.exitCode, 0) << plan12.out << plan12.terminal;
  EXPECT_THAT(plan12.out, HasSubstr(moved));
  const Finished run12 = RunUpdater(demo, {});
  ASSERT_EQ(run12.exitCode, 0) << run12.out << run12.terminal;
  EXPECT_THAT(run12.out, HasSubstr("OrdersDb (" + demo.OrdersDb + "): " + moved));
  const Finished verify = RunUpdater(demo, {"--verify"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.terminal;
  EXPECT_THAT(verify.out, HasSubstr("OrdersDb (" + demo.OrdersDb + "): предупреждение: " + moved));

  Isql(local, demo.ZaproDb, "ALTER TABLE Zapro ADD Quantity INTEGER;");
  const auto before = Dumps(demo, local);
  const auto programs = InstallationFiles(demo.DirProgram);
  const std::string back = "столбец ZAPRO.QUANTITY не удалён";
  const Finished refusedPlan = RunUpdater(demo, {"--plan"});
  EXPECT_EQ(refusedPlan.exitCode, 2) << refusedPlan.out << refusedPlan.terminal;
  EXPECT_THAT(refusedPlan.out, HasSubstr("НЕЛЬЗЯ: каталог не таков, как ждёт обновление"));
  EXPECT_THAT(refusedPlan.out, HasSubstr(back));
  const Finished refused = RunUpdater(demo, {});
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.terminal;
  EXPECT_THAT(refused.terminal, HasSubstr("ZaproDb (" + demo.ZaproDb + "): каталог не таков"));
  EXPECT_THAT(refused.out, Not(HasSubstr("успешно")));
  ExpectDumps(demo, local, before);
  EXPECT_EQ(InstallationFiles(demo.DirProgram), programs);
  // The run at level 12 changed nothing and made no set either.
  EXPECT_EQ(BackupSets(demo).size(), 1u) << "a refused run makes no backup";

  Isql(local, demo.ZaproDb, "ALTER TABLE Zapro DROP Quantity;");
  const Finished later = RunUpdater(demo, {});
  EXPECT_EQ(later.exitCode, 0) << later.out << later.terminal;
}

// A table that the pending steps alter, brought by a scratch loop to one
// format version fewer than the steps would need: the run refuses before
// any change, naming the database, the table and the remedy.
TEST_F(Faults, ATableNearTheFormatLimitIsRefusedBeforeAnyChange) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};
  // The table of BaseDb to which the pending steps add the most formats
  // (among those it has now).
  const auto tables = Isql(local, demo.BaseDb,
                           "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                           "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;");
  FormatsAdded most{"", 0};
  for (const FormatsAdded& added : PendingFormats(SpDb::Base, 0)) {
    if (added.formats > most.formats &&
        std::find(tables.begin(), tables.end(), added.table) != tables.end())
      most = added;
  }
  ASSERT_GT(most.formats, 0);
  const auto formatOf = [&] {
    return std::stoi(
        Isql(local, demo.BaseDb,
             "SELECT RDB$FORMAT FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + most.table + "';")
            .at(0));
  };
  // Each committed ADD or DROP adds one format.
  const int missing = kMaxFormats - most.formats + 1 - formatOf();
  std::string loop;
  for (int i = 0; i < missing; ++i) {
    loop +=
        "ALTER TABLE " + most.table + (i % 2 == 0 ? " ADD TB_FILL INTEGER;\n" : " DROP TB_FILL;\n");
  }
  Isql(local, demo.BaseDb, loop);
  ASSERT_EQ(formatOf() + most.formats, kMaxFormats + 1);
  const auto before = Dumps(demo, local);

  const Finished plan = RunUpdater(demo, {"--plan"});
  EXPECT_EQ(plan.exitCode, 2) << plan.out << plan.terminal;
  EXPECT_THAT(plan.out, HasSubstr("НЕЛЬЗЯ: таблицы превысят предел 255"));
  const Finished f = RunUpdater(demo, {});
  ExpectNotInstalled(demo, f, "BaseDb (" + demo.BaseDb + "): таблицы превысят предел 255");
  EXPECT_THAT(f.terminal, HasSubstr(most.table + " ("));
  EXPECT_THAT(f.terminal, HasSubstr("восстановите её"));
  EXPECT_THAT(f.out, HasSubstr("НЕЛЬЗЯ"));
  EXPECT_TRUE(BackupSets(demo).empty());
  ExpectDumps(demo, local, before);
}

// The backup's disk fills up while the first database is backed up: the run
// stops before the chain, names the database, leaves no set behind and
// changes nothing.
TEST_F(Faults, ABackupThatFailsChangesNothing) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};
  const auto before = Dumps(demo, local);
  const std::string root = BackupRootOf(demo);
  fs::create_directories(root);
  auto disk = Mount::Tmpfs(root.substr(0, root.size() - 1), 64 * 1024);
  if (!disk) GTEST_SKIP() << "no tmpfs mount here (needs root)";
  KillPoint fill{"fill", std::nullopt, "Резервная копия BaseDb", ""};
  fill.instead = [&] { ASSERT_TRUE(disk->Resize(8)); };
  const Finished f = RunUpdater(demo, {}, fill);
  ExpectNotInstalled(demo, f, "Резервная копия BaseDb (" + demo.BaseDb + ") не сделана");
  EXPECT_THAT(f.terminal, HasSubstr("Базы данных не изменены"));
  EXPECT_THAT(f.terminal, Not(HasSubstr("Установка Service Pack")));
  for (const auto& set : BackupSets(demo)) {
    EXPECT_TRUE(fs::is_empty(set)) << set << " was left behind";
  }
  disk->Undo();
  ExpectDumps(demo, local, before);
}

// A set is restored whole or not at all: a damaged file, a missing one, a
// manifest cut short are each refused (exit 2) before any database is touched.
TEST_F(Faults, AnIncompleteOrDamagedBackupSetIsNeverRestored) {
  const auto demo = Demo();
  // A set, and the run ended before the chain.
  KillPoint first{"first step", std::nullopt, "Установка Service Pack 01", ""};
  ASSERT_TRUE(RunUpdater(demo, {}, first).killed);
  const auto sets = BackupSets(demo);
  ASSERT_EQ(sets.size(), 1u);
  const std::string set = sets[0] + "/";
  ASSERT_TRUE(fs::exists(set + "manifest.txt"));
  const std::string manifest = test::TestEnv::ReadFile(set + "manifest.txt");
  const std::string base = test::TestEnv::ReadFile(set + "BaseDb.fbk");
  std::string damaged = base;
  damaged[damaged.size() / 2] ^= 0x20;

  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"damaged file", [&] { t.WriteFile(set + "BaseDb.fbk", damaged); },
       "Резервная копия повреждена: файл " + set + "BaseDb.fbk"},
      {"missing file", [&] { fs::remove(set + "PriceDb.fbk"); },
       "Резервная копия неполная: нет файла " + set + "PriceDb.fbk"},
      {"manifest cut short",
       [&] { t.WriteFile(set + "manifest.txt", manifest.substr(0, manifest.rfind("end"))); },
       "Резервная копия неполная: опись"},
      {"no manifest", [&] { fs::remove(set + "manifest.txt"); },
       "Резервная копия неполная: нет описи"},
  };
  std::map<std::string, std::string> files;
  for (const auto& db : ChainDatabases(demo)) files[db.Path] = test::TestEnv::ReadFile(db.Path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string price = test::TestEnv::ReadFile(set + "PriceDb.fbk");
    c.spoil();
    const Finished f = RunUpdater(demo, {"--restore-backup", sets[0]});
    EXPECT_EQ(f.exitCode, 2) << f.out << f.terminal;
    EXPECT_THAT(f.terminal, HasSubstr(c.message));
    // Not even opened: every database file as it was, byte for byte.
    for (const auto& [path, bytes] : files) {
      EXPECT_TRUE(test::TestEnv::ReadFile(path) == bytes) << path << " was changed";
    }
    t.WriteFile(set + "manifest.txt", manifest);
    t.WriteFile(set + "BaseDb.fbk", base);
    t.WriteFile(set + "PriceDb.fbk", price);
  }
}

// The manifest's line of one entry, by its database's name.
std::size_t EntryLine(const std::vector<std::string>& lines, const std::string& name) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(name + "\t", 0) == 0) return i;
  throw std::runtime_error("no manifest line for " + name);
}

std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

std::string TabJoined(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& field : fields) line += (line.empty() ? "" : "\t") + field;
  return line;
}

// A set that does not belong here, or whose files are not what its
// manifest says, is refused (exit 2) before anything is touched: every
// database as it was, byte for byte, and the file outside the installation
// too. A planted folder that only sorts last is never taken for the latest.
TEST_F(Faults, AHostileBackupSetTouchesNothing) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};
  KillPoint first{"first step", std::nullopt, "Установка Service Pack 01", ""};
  ASSERT_TRUE(RunUpdater(demo, {}, first).killed);
  const auto sets = BackupSets(demo);
  ASSERT_EQ(sets.size(), 1u);
  const std::string set = sets[0] + "/";
  const std::vector<std::string> manifest = ReadLines(set + "manifest.txt");
  ASSERT_THAT(manifest, Contains("installation\t" + std::to_string(demo.Number)));
  const std::string outside = demo.Root + "/notes.txt";
  t.WriteFile(outside, "the customer's notes\n");
  const std::string base = test::TestEnv::ReadFile(set + "BaseDb.fbk");
  const auto withBase = [&](const std::string& bytes, std::vector<std::string> lines) {
    t.WriteFile(set + "BaseDb.fbk", bytes);
    auto f = TabFields(lines[EntryLine(lines, "BaseDb")]);
    f[3] = std::to_string(bytes.size());
    f[4] = fmt::format("{:08x}",
                       crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                             static_cast<uInt>(bytes.size())));
    lines[EntryLine(lines, "BaseDb")] = TabJoined(f);
    WriteLines(set + "manifest.txt", lines);
  };
  const auto editEntry = [&](const std::string& name, int field, const std::string& value) {
    auto lines = manifest;
    auto f = TabFields(lines[EntryLine(lines, name)]);
    f[field] = value;
    lines[EntryLine(lines, name)] = TabJoined(f);
    WriteLines(set + "manifest.txt", lines);
  };

  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"another installation's set",
       [&] {
         auto lines = manifest;
         std::replace(lines.begin(), lines.end(), "installation\t" + std::to_string(demo.Number),
                      std::string("installation\t8"));
         WriteLines(set + "manifest.txt", lines);
       },
       "Опись сделана для установки 8"},
      {"a path outside", [&] { editEntry("BaseDb", 1, outside); },
       "BaseDb: в описи " + outside + ", у этой установки " + demo.BaseDb},
      {"no database of the suite", [&] { editEntry("BaseDb", 0, "NotesDb"); },
       "NotesDb (" + demo.BaseDb + ") не база данных этой установки"},
      {"another database's file",
       [&] {
         const std::string price = test::TestEnv::ReadFile(set + "PriceDb.fbk");
         withBase(price, manifest);
       },
       "BaseDb восстановлена не такой, какой сохранена"},
      {"a truncated file with a matching manifest",
       [&] { withBase(base.substr(0, base.size() * 3 / 5), manifest); }, "BaseDb восстановлена не"},
  };
  std::map<std::string, std::string> files;
  for (const auto& db : ChainDatabases(demo)) files[db.Path] = test::TestEnv::ReadFile(db.Path);
  files[outside] = test::TestEnv::ReadFile(outside);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    const Finished f = RunUpdater(demo, {"--restore-backup", sets[0]});
    EXPECT_EQ(f.exitCode, 2) << f.out << f.terminal;
    EXPECT_THAT(f.terminal, HasSubstr(c.message));
    EXPECT_THAT(f.terminal, HasSubstr("Базы данных не изменены"));
    EXPECT_THAT(f.out, Not(HasSubstr("Базы данных восстановлены")));
    for (const auto& [path, bytes] : files) {
      EXPECT_TRUE(test::TestEnv::ReadFile(path) == bytes) << path << " was changed";
      EXPECT_FALSE(fs::exists(path + ".restoring")) << path << ".restoring was left";
    }
    WriteLines(set + "manifest.txt", manifest);
    t.WriteFile(set + "BaseDb.fbk", base);
  }

  // A set asked for that is not there is no set cut short.
  for (const std::string& missing :
       {BackupRootOf(demo) + "2001-01-01_00-00-00", std::string("2001-01-01_00-00-00")}) {
    const Finished f = RunUpdater(demo, {"--restore-backup", missing});
    EXPECT_EQ(f.exitCode, 2) << f.out << f.terminal;
    EXPECT_THAT(f.terminal, HasSubstr("Резервной копии нет: нет папки " + BackupRootOf(demo) +
                                      "2001-01-01_00-00-00"));
    EXPECT_THAT(f.terminal, Not(HasSubstr("неполная")));
  }

  SCOPED_TRACE("planted later names");
  // A whole set that writes outside, under a name that sorts last but is no
  // set's; and a set's name with a manifest cut short.
  const std::string root = BackupRootOf(demo);
  for (const std::string planted : {"9999-zz", "9999-12-31_23-59-59"}) {
    fs::create_directories(root + planted);
    for (const auto& e : fs::directory_iterator(set)) fs::copy(e.path(), root + planted + "/");
  }
  auto lines = manifest;
  auto f = TabFields(lines[EntryLine(lines, "BaseDb")]);
  f[1] = outside;
  lines[EntryLine(lines, "BaseDb")] = TabJoined(f);
  WriteLines(root + "9999-zz/manifest.txt", lines);
  lines.pop_back();
  WriteLines(root + "9999-12-31_23-59-59/manifest.txt", lines);
  const Finished restored = RunUpdater(demo, {"--restore-backup"});
  ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.terminal;
  EXPECT_THAT(restored.out, HasSubstr("Восстановление из резервной копии " + set));
  EXPECT_EQ(test::TestEnv::ReadFile(outside), files[outside]);
}

// Older sets go after a run that succeeded, and only then: the newest of
// --keep-backups and the installation's first set stay; another
// installation's set, one cut short and one reached through a link are
// never removed. A re-run of an installation already up to date changes no
// database and makes no set.
TEST_F(Faults, OldBackupSetsGoOnlyAfterASuccessfulRunAndTheFirstStays) {
  const auto demo = Demo();
  const Access local{demo.User, "", ""};
  KillPoint first{"first step", std::nullopt, "Установка Service Pack 01", ""};
  ASSERT_TRUE(RunUpdater(demo, {}, first).killed);
  ASSERT_EQ(BackupSets(demo).size(), 1u);
  const std::string firstSet = BackupSets(demo)[0];
  // Older than any set a later run makes: the same second, numbered.
  const auto copy = [&](const std::string& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(firstSet)) fs::copy(e.path(), to + "/");
  };
  std::vector<std::string> middle;
  for (const char* n : {"_2", "_3", "_4", "_5"}) {
    middle.push_back(firstSet + n);
    copy(middle.back());
  }
  const std::string other = firstSet + "_6", cut = firstSet + "_7", linked = firstSet + "_8";
  copy(other);
  auto lines = ReadLines(other + "/manifest.txt");
  std::replace(lines.begin(), lines.end(), "installation\t" + std::to_string(demo.Number),
               std::string("installation\t8"));
  WriteLines(other + "/manifest.txt", lines);
  copy(cut);
  fs::remove(cut + "/manifest.txt");
  const std::string elsewhere = t.Path("elsewhere");
  copy(elsewhere);
  fs::create_directory_symlink(elsewhere, linked);
  const auto elsewhereFiles = InstallationFiles(elsewhere);

  KillPoint ctrlC{"Ctrl-C in the chain", 100, "", ""};
  ctrlC.signal = SIGINT;
  const Finished stopped = RunUpdater(demo, {}, ctrlC);
  ASSERT_EQ(stopped.exitCode, 1) << stopped.out << stopped.terminal;
  auto sets = BackupSets(demo);
  ASSERT_EQ(sets.size(), 9u) << "a run that did not succeed removed a set or made none";
  const std::string stoppedSet = sets.back();

  const Finished planned = RunUpdater(demo, {"--plan", "--keep-backups", "2"});
  EXPECT_THAT(planned.out, HasSubstr("первая (сделанная до первого изменения) всегда и "
                                     "последние 2 (--keep-backups)"));
  EXPECT_THAT(planned.out, HasSubstr(firstSet + "/: "));
  EXPECT_THAT(planned.out, HasSubstr(", первая, хранится всегда"));
  const auto json =
      nlohmann::json::parse(RunUpdater(demo, {"--plan", "--json", "--keep-backups", "2"}).out);
  std::map<std::string, std::pair<bool, bool>> marks;  // folder: first, removed
  for (const auto& set : json["backup"]["existing_sets"])
    marks[set["folder"].get<std::string>()] = {set["first"], set["removed_after_success"]};
  std::map<std::string, std::pair<bool, bool>> expected = {{firstSet + "/", {true, false}},
                                                           {other + "/", {false, false}},
                                                           {cut + "/", {false, false}},
                                                           {linked + "/", {false, false}},
                                                           {stoppedSet + "/", {false, false}}};
  for (const auto& m : middle) expected[m + "/"] = {false, true};
  EXPECT_EQ(marks, expected);

  const Finished done = RunUpdater(demo, {"--keep-backups", "2"});
  ASSERT_EQ(done.exitCode, 0) << done.out << done.terminal;
  for (const auto& m : middle) {
    EXPECT_FALSE(fs::exists(m)) << m;
    EXPECT_THAT(done.out, HasSubstr("Удалена прежняя резервная копия " + m + "/"));
  }
  sets = BackupSets(demo);
  ASSERT_EQ(sets.size(), 6u);
  const std::string madeSet = sets.back();
  EXPECT_EQ(sets, (std::vector<std::string>{firstSet, other, cut, linked, stoppedSet, madeSet}));
  EXPECT_EQ(InstallationFiles(elsewhere), elsewhereFiles);
  // The set kept first still puts the databases back.
  EXPECT_TRUE(fs::exists(firstSet + "/BaseDb.fbk"));

  const auto before = Dumps(demo, local);
  const Finished again = RunUpdater(demo, {"--keep-backups", "1"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.terminal;
  ExpectDumps(demo, local, before);
  EXPECT_THAT(again.out, Not(HasSubstr("Резервная копия баз данных")));
  EXPECT_EQ(BackupSets(demo), (std::vector<std::string>{firstSet, other, cut, linked, madeSet}));

  // What the steps that run again at 12 would still change is backed up
  // first, and only that database.
  const struct {
    std::string name, path, database, spoil, check, fixed;
  } changes[] = {
      {"a row the step fixes", demo.BaseDb, "BaseDb",
       "UPDATE STOCK_COLOR SET k_Factor = NULL ROWS 1;",
       "SELECT COUNT(*) FROM STOCK_COLOR WHERE k_Factor IS NULL;", "0"},
      {"a column the step adds, dropped by hand", demo.VedanDb, "VedanDb",
       "ALTER TABLE STOCK_GROUP DROP Group_Note;",
       "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'STOCK_GROUP' "
       "AND RDB$FIELD_NAME = 'GROUP_NOTE';",
       "1"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    Isql(local, c.path, c.spoil);
    const Finished run = RunUpdater(demo, {});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.terminal;
    EXPECT_EQ(Isql(local, c.path, c.check).at(0), c.fixed);
    std::vector<std::string> copied;
    for (const std::string& line : ReadLines(BackupSets(demo).back() + "/manifest.txt")) {
      const auto f = TabFields(line);
      if (f.size() == 6) copied.push_back(f[0] + " " + f[1]);
    }
    EXPECT_EQ(copied, std::vector<std::string>{c.database + " " + c.path});
  }
}

// Owner, group and mode of each database replaced are those it had: an
// embedded restore as root would leave root's files that the suite's
// server cannot open.
TEST_F(Faults, ARestoredDatabaseKeepsItsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files another owner";
  const auto demo = Demo();
  KillPoint first{"first step", std::nullopt, "Установка Service Pack 01", ""};
  ASSERT_TRUE(RunUpdater(demo, {}, first).killed);
  ASSERT_EQ(::chown(demo.BaseDb.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(demo.BaseDb.c_str(), 0660), 0);
  ASSERT_EQ(::chmod(demo.PriceDb.c_str(), 0640), 0);
  const Finished f = RunUpdater(demo, {"--restore-backup"});
  ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
  struct stat st {};
  ASSERT_EQ(::stat(demo.BaseDb.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  ASSERT_EQ(::stat(demo.PriceDb.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A restore never replaces a database under someone. Whoever attaches to
// BaseDb while the set is being restored (a program holding the file,
// embedded; a client, through the server) is found at the swap: one who
// stays is named, exit 2, nothing is replaced and what they committed is
// there; one who leaves is waited out and the set goes back.
TEST_F(Faults, ARestoreWaitsForWhoeverAttachesAndNeverSwapsUnderThem) {
  const std::string host = ServerHost();
  for (const bool server : {false, true}) {
    if (server && host.empty()) continue;
    for (const bool leaves : {false, true}) {
      SCOPED_TRACE(std::string(server ? "server" : "embedded") + (leaves ? ", leaves" : ", stays"));
      const auto demo = Demo(std::string(server ? "server" : "embedded") + (leaves ? "-l" : "-s"));
      const Access access =
          server ? Access{demo.User, host, PasswordOf(demo.Number)} : Access{demo.User, "", ""};
      std::vector<std::string> args;
      if (server) args = ServerArgs(demo);
      const auto before = Dumps(demo, access);
      KillPoint first{"first step", std::nullopt, "Установка Service Pack 01", ""};
      ASSERT_TRUE(RunUpdater(demo, args, first).killed);
      // What the user commits after the set was made.
      Isql(access, demo.BaseDb, "CREATE TABLE TB_MARK (ID INTEGER);");
      const auto committed = Dumps(demo, access);
      ASSERT_NE(committed, before);

      // Someone attaches once the set is being restored beside BaseDb.
      std::optional<Holder> holder;
      std::atomic<bool> ended{false};
      std::thread attaching([&] {
        while (!ended && !fs::exists(demo.BaseDb + ".restoring"))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended) return;
        holder.emplace(access, demo.BaseDb, t.Path("holder.log"));
        if (!leaves) return;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        holder->Release();
      });
      args.insert(args.end(), {"--restore-backup", "--wait", leaves ? "60" : "2"});
      const Finished f = RunUpdater(demo, args);
      ended = true;
      attaching.join();
      ASSERT_TRUE(holder) << "no one attached: " << f.out << f.terminal;
      holder->Release();
      if (leaves) {
        EXPECT_EQ(f.exitCode, 0) << f.out << f.terminal;
        ExpectDumps(demo, access, before);
      } else {
        EXPECT_EQ(f.exitCode, 2) << f.out << f.terminal;
        EXPECT_THAT(f.terminal, HasSubstr("Восстановление невозможно"));
        EXPECT_THAT(f.terminal, HasSubstr(demo.BaseDb));
        EXPECT_THAT(f.terminal, HasSubstr(server ? demo.User : "isql"));
        EXPECT_THAT(f.terminal, HasSubstr("Базы данных не изменены"));
        ExpectDumps(demo, access, committed);
      }
      for (const auto& db : ChainDatabases(demo)) EXPECT_FALSE(fs::exists(db.Path + ".restoring"));
    }
  }
}

// Through the server the server makes the backup and the restore: a run
// killed half-way through the chain, then --restore-backup, and every
// database is as it was before the run.
TEST_F(Faults, ThroughTheServerABackupPutsTheDatabasesBack) {
  const std::string host = ServerHost();
  if (host.empty()) GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset; see scripts/test)";
  const auto demo = Demo();
  const Access remote{demo.User, host, PasswordOf(demo.Number)};
  const auto before = Dumps(demo, remote);
  const KillPoint midway{"midway", std::nullopt, "Установка Service Pack 05", ""};
  ASSERT_TRUE(RunUpdater(demo, ServerArgs(demo), midway).killed);
  ASSERT_NE(Dumps(demo, remote), before) << "the killed run changed nothing to restore";
  const Finished f = RunUpdater(demo, ServerArgs(demo, {"--restore-backup"}));
  ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
  EXPECT_THAT(f.out, HasSubstr("BaseDb: " + demo.BaseDb + " восстановлена из "));
  ExpectDumps(demo, remote, before);
}

// A server runs in the system's locale, which on a minimal system is C: it
// cannot spell the default backup folder ("Версия"), whatever the client
// sends. The plan and the run find it before any change and say which
// folder, which server and what to do; a server in a UTF-8 locale takes it.
TEST_F(Faults, AServerThatCannotSpellTheBackupFolderIsFoundBeforeAnyChange) {
  const std::string host = ServerHost();
  if (host.empty()) GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset; see scripts/test)";
  const char* utf8 = std::getenv("TB_TEST_FB_UTF8");
  const bool spells = utf8 && std::string(utf8) == "1";
  const auto demo = Demo();
  const Access remote{demo.User, host, PasswordOf(demo.Number)};
  const std::string refusal = "сервер не может записать резервную копию в " + BackupRootOf(demo) +
                              ": путь не переводится в кодировку сервера";
  const Finished plan = RunUpdater(demo, {"--firebird-host", host, "--plan"});
  if (spells) {
    EXPECT_EQ(plan.exitCode, 0) << plan.out << plan.terminal;
    EXPECT_THAT(plan.out, Not(HasSubstr("не может записать резервную копию")));
    return;
  }
  EXPECT_EQ(plan.exitCode, 2) << plan.out << plan.terminal;
  EXPECT_THAT(plan.out, HasSubstr("НЕЛЬЗЯ: " + refusal));
  EXPECT_THAT(plan.out, HasSubstr("LANG=C.UTF-8"));
  EXPECT_THAT(plan.out, HasSubstr("--backup-folder"));
  const auto before = Dumps(demo, remote);
  const Finished f = RunUpdater(demo, {"--firebird-host", host});
  ExpectNotInstalled(demo, f, "Сервер (" + host + "): " + refusal);
  EXPECT_TRUE(BackupSets(demo).empty());
  ExpectDumps(demo, remote, before);
}

}  // namespace
}  // namespace tb::acceptance
