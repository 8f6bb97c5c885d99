#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installation/env.h"
#include "program_files/payload_store.h"
#include "program_files/program_file_phase.h"
#include "program_files/remove_file.h"
#include "support/test_env.h"

namespace tb {
namespace {

using test::ScopedTestPayload;
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

std::string Standin(const std::string& file) {
  return test::TestEnv::ReadFile(std::string(TB_PAYLOAD_PROGRAM_DIR) + file);
}

std::string Compress(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  out.resize(size);
  return out;
}

class FilePhase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(t.InstallSuite());
    prog = env().Setting.Dir.DirProgram;
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"}) {
      t.WriteFile(prog + f, std::string("old ") + f);
    }
    env().Progress.SetMaximum(549);
    env().Progress.SetPosition(543);
  }

  bool Exists(const char* f) const { return std::filesystem::exists(prog + f); }
  std::string Read(const char* f) const { return test::TestEnv::ReadFile(prog + f); }
  // Each program as it was before the phase.
  void ExpectOld(std::initializer_list<const char*> files) const {
    for (const char* f : files) EXPECT_EQ(Read(f), std::string("old ") + f) << f;
  }
  // Nothing but the program files: no temporary file stays behind.
  Strings FolderContents() const {
    Strings names;
    for (const auto& e : std::filesystem::directory_iterator(prog)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TestEnv t;
  std::string prog;
};

TEST_F(FilePhase, ReplacesTheProgramsAndReportsEachFileInOrder) {
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::Replaced);

  EXPECT_EQ(Read("tb5.bpl"), Standin("tb5.bpl"));
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
  // This release carries no tb700_d.exe: the old one goes (the removal check
  // cleared it) and nothing takes its place; no indy70.bpl is made either.
  EXPECT_THAT(FolderContents(), ElementsAre("tb5.bpl", "tb700_h.exe", "zelar700.exe"));
  EXPECT_THAT(t.Ui.report, ElementsAre("tb5.bpl - переписан", "zelar700.exe - переписан",
                                       "tb700_h.exe - переписан"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(504, 535, 503, 532, 501));
  EXPECT_TRUE(t.Ui.messages.empty());
  EXPECT_EQ(env().Progress.Position(), 549);
  // Six parts and five calls of InstallFile, 50 ms each.
  EXPECT_EQ(t.Clock.TotalSlept(), std::chrono::milliseconds(11 * 50));
}

TEST_F(FilePhase, KeepsAnIndyLibraryThatIsThere) {
  t.WriteFile(prog + "indy70.bpl", "old indy");
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::Replaced);
  EXPECT_EQ(Read("indy70.bpl"), "old indy");
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(504, 545, 503, 532, 501));
  EXPECT_EQ(t.Ui.report.size(), 3u);
}

TEST_F(FilePhase, ReplacesReadOnlyOldFiles) {
  for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
    std::filesystem::permissions(prog + f, std::filesystem::perms::owner_read);
  }
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::Replaced);
  EXPECT_EQ(Read("tb5.bpl"), Standin("tb5.bpl"));
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
}

TEST_F(FilePhase, LockedRepairToolStopsTheLaterParts) {
  t.Files.MakeBusy(prog + "zelar700.exe");
  EXPECT_EQ(ReplaceProgramFiles(9), ProgramFilesOutcome::NotReplaced);

  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 9_101", "Error 9_102", "Error 9_103", "Error 9_105",
                                         "Error 9_106"));
  // tb5.bpl is skipped after the removal check failed; indy70.bpl is tried
  // again after the mark was cleared; the repair tool is found busy; the two
  // programs after it are skipped.
  EXPECT_EQ(Read("tb5.bpl"), "old tb5.bpl");
  EXPECT_THAT(t.Ui.report, ElementsAre("zelar700.exe занят"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(535, 513));
  // The removal check only looked: the programs it would have removed are
  // all there.
  ExpectOld({"zelar700.exe", "tb700_d.exe", "tb700_h.exe"});
  EXPECT_EQ(env().Progress.Position(), 549);
}

TEST_F(FilePhase, LockedMainProgramFailsOnlyAtTheEnd) {
  t.Files.MakeBusy(prog + "tb700_h.exe");
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::NotReplaced);

  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 12_103"));
  EXPECT_EQ(Read("tb5.bpl"), "old tb5.bpl");
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_THAT(t.Ui.report, ElementsAre("zelar700.exe - переписан", "tb700_h.exe занят"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(535, 503, 532, 511));
  // A failed phase retires nothing: tb700_d.exe stays beside the old main program.
  ExpectOld({"tb700_h.exe", "tb700_d.exe"});
}

// The parts after tb5.bpl run again, but the phase still reports that it was
// not replaced: the run must not record a finished installation.
TEST_F(FilePhase, FailureInTheFirstPartsIsStillReported) {
  t.Files.MakeBusy(prog + "tb700_d.exe");
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::NotReplaced);
  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 12_102", "Error 12_103"));
  EXPECT_EQ(Read("tb5.bpl"), "old tb5.bpl");
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(535, 503, 532, 501));
  ExpectOld({"tb700_d.exe"});
}

TEST_F(FilePhase, MissingPayloadLeavesNoLineAndNoMark) {
  ScopedTestPayload none("EXE", "TB7H", std::nullopt);
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::Replaced);
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(504, 535, 503, 532, 531));
  EXPECT_THAT(t.Ui.report, ElementsAre("tb5.bpl - переписан", "zelar700.exe - переписан"));
  EXPECT_FALSE(Exists("tb700_h.exe"));
}

// A file system that shows the test each step of a replacement: every block
// appended to a new file, each commit once done, each removal; `step` runs
// after each of them (of the blocks, after the first: the others change
// nothing but the temporary file).
class Watched : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;

  std::function<void(const std::string& path, std::size_t size)> beforeAppend;
  std::function<void(const std::string& path)> afterCommit;
  std::function<void(const std::string& path)> afterRemove;
  std::function<void()> step;

  bool RemoveFile(const std::string& path) override {
    const bool removed = FaultyFileSystem::RemoveFile(path);
    if (afterRemove) afterRemove(path);
    Step();
    return removed;
  }
  std::unique_ptr<platform::AtomicFile> CreateAtomic(const std::string& path) override {
    auto file = std::make_unique<File>(FaultyFileSystem::CreateAtomic(path), *this, path);
    Step();
    return file;
  }

 private:
  void Step() {
    if (step) step();
  }
  struct File : platform::AtomicFile {
    File(std::unique_ptr<platform::AtomicFile> f, Watched& w, std::string p)
        : file(std::move(f)), owner(w), path(std::move(p)) {}
    void Append(const void* data, std::size_t size) override {
      if (owner.beforeAppend) owner.beforeAppend(path, size);
      file->Append(data, size);
      if (!appended) owner.Step();
      appended = true;
    }
    void Commit() override {
      file->Commit();
      if (owner.afterCommit) owner.afterCommit(path);
      owner.Step();
    }
    std::unique_ptr<platform::AtomicFile> file;
    Watched& owner;
    std::string path;
    bool appended = false;
  };
};

// The faults of the phase, each in one program file: the program's old file
// stays whole, nothing is left beside it, and the phase reports the failure.
struct Fault {
  const char* what;
  const char* file;  // the program it strikes
  std::function<void(Watched&, const std::string& path, std::optional<ScopedTestPayload>&)> inject;
  int event;
  Strings boxes;
  Strings memo3;
};

std::string Stored(const char* type, const char* name) {
  auto p = OpenPayload(type, name);
  return {reinterpret_cast<const char*>(p->data()), p->size()};
}

// The disk fills up after a few kilobytes of the program (the log stays
// writable).
void FillDiskOn(Watched& files, const std::string& path) {
  auto written = std::make_shared<std::size_t>(0);
  files.beforeAppend = [path, written](const std::string& p, std::size_t size) {
    if (p != path) return;
    if (*written + size > 10000) throw platform::FileError("disk full");
    *written += size;
  };
}

const Fault kFaults[] = {
    {"flipped byte",
     "tb700_h.exe",
     [](Watched&, const std::string&, std::optional<ScopedTestPayload>& payload) {
       std::string stored = Stored("EXE", "TB7H");
       stored[stored.size() / 2] ^= 0x20;
       payload.emplace("EXE", "TB7H", stored);
     },
     64,
     {},
     {"tb5.bpl - переписан", "zelar700.exe - переписан"}},
    {"cut short",
     "zelar700.exe",
     [](Watched&, const std::string&, std::optional<ScopedTestPayload>& payload) {
       payload.emplace("EXE", "ZELAR7", Stored("EXE", "ZELAR7").substr(0, 50000));
     },
     62,
     {"Error 12_105", "Error 12_106"},
     {"tb5.bpl - переписан"}},
    {"disk full",
     "tb5.bpl",
     [](Watched& files, const std::string& path, std::optional<ScopedTestPayload>&) {
       FillDiskOn(files, path);
     },
     61,
     {},
     {"zelar700.exe - переписан", "tb700_h.exe - переписан"}},
    {"rename refused",
     "tb700_h.exe",
     [](Watched& files, const std::string& path, std::optional<ScopedTestPayload>&) {
       files.FailCommitOf(path);
     },
     64,
     {},
     {"tb5.bpl - переписан", "zelar700.exe - переписан"}},
};

TEST_F(FilePhase, AFailedReplacementKeepsTheOldProgram) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.what);
    test::TestEnv local;
    ASSERT_TRUE(local.InstallSuite());
    const std::string dir = env().Setting.Dir.DirProgram;
    local.WriteFile(dir + fault.file, "old");
    Watched files(local.RealFiles);
    env().Files = &files;
    std::optional<ScopedTestPayload> payload;
    fault.inject(files, dir + fault.file, payload);

    EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::NotReplaced);

    EXPECT_EQ(test::TestEnv::ReadFile(dir + fault.file), "old");
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      EXPECT_THAT(e.path().filename().string(),
                  ::testing::AnyOf("tb5.bpl", "zelar700.exe", "tb700_h.exe"))
          << "nothing is left beside the programs";
    }
    auto codes = test::LoggedCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), fault.event), codes.end());
    EXPECT_EQ(local.Ui.messages, fault.boxes);
    EXPECT_EQ(local.Ui.report, fault.memo3);
  }
}

// A full program disk: before, every old program was removed (the removal
// check, then tb5.bpl) and none written, so all four were gone.
TEST_F(FilePhase, AFullDiskLeavesEveryOldProgram) {
  Watched files(t.RealFiles);
  env().Files = &files;
  files.beforeAppend = [this](const std::string& path, std::size_t) {
    if (path.rfind(prog, 0) == 0) throw platform::FileError("disk full");
  };
  EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::NotReplaced);
  ExpectOld({"tb5.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"});
  EXPECT_THAT(FolderContents(),
              ElementsAre("tb5.bpl", "tb700_d.exe", "tb700_h.exe", "zelar700.exe"));
  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 12_105", "Error 12_106"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(61, 535, 62));
}

// A kill can come between any two steps of the phase: after each of them the
// folder must hold every program, whole, old or new. Only a phase that
// succeeded retires tb700_d.exe, as its last step.
TEST_F(FilePhase, AtEveryStepEachProgramIsThereWholeOldOrNew) {
  struct Case {
    const char* what;
    std::function<void(Watched&)> inject;
    bool fails;
    int steps;  // at least, so that the checks did happen
  };
  const Case cases[] = {
      {"a clean phase", [](Watched&) {}, false, 10},
      {"a busy main program", [&](Watched& f) { f.MakeBusy(prog + "tb700_h.exe"); }, true, 4},
      {"a full disk at the main program", [&](Watched& f) { FillDiskOn(f, prog + "tb700_h.exe"); },
       true, 8},
  };
  const char* const programs[] = {"tb5.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"};
  std::map<std::string, std::string> fresh;
  for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) fresh[f] = Standin(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : programs) t.WriteFile(prog + f, std::string("old ") + f);
    Watched files(t.RealFiles);
    env().Files = &files;
    c.inject(files);
    bool retiring = false;
    int steps = 0;
    files.afterRemove = [&](const std::string& path) { retiring = path == prog + "tb700_d.exe"; };
    files.step = [&] {
      ++steps;
      for (const char* f : programs) {
        const std::string old = std::string("old ") + f;
        if (!Exists(f)) {
          EXPECT_TRUE(retiring && std::string(f) == "tb700_d.exe")
              << f << " missing at step " << steps;
          continue;
        }
        const std::string now = Read(f);
        EXPECT_TRUE(now == old || (fresh.count(f) && now == fresh[f]))
            << f << " is neither old nor new at step " << steps;
      }
    };
    EXPECT_EQ(ReplaceProgramFiles(12) == ProgramFilesOutcome::NotReplaced, c.fails);
    files.step();
    EXPECT_GE(steps, c.steps);
    EXPECT_EQ(Exists("tb700_d.exe"), c.fails);
    env().Files = &t.Files;
  }
}

// A leftover of the old fixed temporary name must neither receive the new
// program (a link to a file elsewhere) nor stop the run (a folder).
TEST_F(FilePhase, LeftoversOfTheTemporaryNameAreNeverUsed) {
  const std::string outside = t.Path("outside/victim");
  for (const char* kind : {"link", "folder"}) {
    SCOPED_TRACE(kind);
    t.WriteFile(outside, "not the installation's");
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
      const std::string leftover = prog + f + ".tmp";
      std::filesystem::remove_all(leftover);
      if (std::string(kind) == "link") {
        ASSERT_EQ(symlink(outside.c_str(), leftover.c_str()), 0);
      } else {
        std::filesystem::create_directories(leftover);
      }
    }
    EXPECT_EQ(ReplaceProgramFiles(12), ProgramFilesOutcome::Replaced);
    EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
    EXPECT_EQ(Read("tb5.bpl"), Standin("tb5.bpl"));
    EXPECT_EQ(test::TestEnv::ReadFile(outside), "not the installation's");
  }
}

// The file system reports success but the file is not there afterwards.
TEST_F(FilePhase, FileMissingAfterWritingIsAFailure) {
  Watched files(t.RealFiles);
  files.afterCommit = [&](const std::string& path) { std::filesystem::remove(path); };
  env().Files = &files;
  bool mark = false;
  EXPECT_EQ(InstallFile(4, "BPL5", "BPL", "tb5.bpl", true, mark), kUnpackMissingAfterWrite);
  EXPECT_TRUE(mark);
  EXPECT_THAT(t.Ui.report, ElementsAre("tb5.bpl- не переписан. Сбой в системе - 2"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(524));
  EXPECT_EQ(t.Ui.stepText, " Установка tb5.bpl");
}

// The largest program inflates to about 9 MB: it must go to the disk in
// blocks, never be held whole.
TEST_F(FilePhase, InflatesInBlocksStraightIntoTheFile) {
  Watched files(t.RealFiles);
  std::size_t largest = 0, total = 0;
  files.beforeAppend = [&](const std::string&, std::size_t size) {
    largest = std::max(largest, size);
    total += size;
  };
  env().Files = &files;
  EXPECT_EQ(UnpackResource(1, "TB7H", "EXE", "tb700_h.exe", true), kUnpackWritten);
  EXPECT_EQ(total, Standin("tb700_h.exe").size());
  EXPECT_LE(largest, 64u * 1024);
  EXPECT_LT(largest, total);
}

TEST(PayloadStore, CarriesTheProgramsOfThisRelease) {
  for (const auto& [type, name] : {std::pair{"BPL", "BPL5"}, {"EXE", "ZELAR7"}, {"EXE", "TB7H"}}) {
    auto p = OpenPayload(type, name);
    ASSERT_TRUE(p) << name;
    ASSERT_GE(p->size(), 2u);
    EXPECT_EQ((*p)[0], 0x78);
    EXPECT_EQ((*p)[1], 0xDA);
  }
  EXPECT_FALSE(OpenPayload("EXE", "TB7D"));
  EXPECT_FALSE(OpenPayload("BPL", "INDY70"));
  EXPECT_TRUE(OpenPayload("exe", "tb7h"));
}

TEST(PayloadStore, TestPayloadStandsInForTheEmbeddedOne) {
  {
    ScopedTestPayload p("EXE", "TB7D", Compress("new d"));
    ASSERT_TRUE(OpenPayload("EXE", "TB7D"));
  }
  EXPECT_FALSE(OpenPayload("EXE", "TB7D"));
}

TEST(RemoveFileHelper, GoesThroughTheFileSystem) {
  test::TestEnv t;
  const std::string f = t.Path("tb5.bpl");
  t.WriteFile(f, "x");
  t.Files.MakeBusy(f);
  EXPECT_FALSE(RemoveFile(f));
  t.Files.ClearBusy(f);
  EXPECT_TRUE(RemoveFile(f));
  EXPECT_FALSE(t.Files.FileExists(f));
}

}  // namespace
}  // namespace tb
