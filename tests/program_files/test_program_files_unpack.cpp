#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installation/env.h"
#include "program_files/payload_store.h"
#include "program_files/remove_file.h"
#include "program_files/unpack_resource.h"
#include "support/test_env.h"

namespace tb {
namespace {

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
  EXPECT_FALSE(ReplaceProgramFiles(12));

  EXPECT_EQ(Read("tb5.bpl"), Standin("tb5.bpl"));
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
  // This release carries no tb700_d.exe: the old one goes in part A and
  // nothing takes its place; no indy70.bpl is made either.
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
  EXPECT_FALSE(ReplaceProgramFiles(12));
  EXPECT_EQ(Read("indy70.bpl"), "old indy");
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(504, 545, 503, 532, 501));
  EXPECT_EQ(t.Ui.report.size(), 3u);
}

TEST_F(FilePhase, ReplacesReadOnlyOldFiles) {
  for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
    std::filesystem::permissions(prog + f, std::filesystem::perms::owner_read);
  }
  EXPECT_FALSE(ReplaceProgramFiles(12));
  EXPECT_EQ(Read("tb5.bpl"), Standin("tb5.bpl"));
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
}

TEST_F(FilePhase, LockedRepairToolStopsTheLaterParts) {
  t.Files.MakeBusy(prog + "zelar700.exe");
  EXPECT_TRUE(ReplaceProgramFiles(9));

  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 9_101", "Error 9_102", "Error 9_103", "Error 9_105",
                                         "Error 9_106"));
  // Part B is skipped after part A failed; part C runs again after the mark
  // was cleared; part D finds the file busy; E and F are skipped.
  EXPECT_EQ(Read("tb5.bpl"), "old tb5.bpl");
  EXPECT_THAT(t.Ui.report, ElementsAre("zelar700.exe занят"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(535, 513));
  EXPECT_EQ(Read("zelar700.exe"), "old zelar700.exe");
  EXPECT_FALSE(Exists("tb700_h.exe"));
  EXPECT_EQ(env().Progress.Position(), 549);
}

TEST_F(FilePhase, LockedMainProgramFailsOnlyAtTheEnd) {
  t.Files.MakeBusy(prog + "tb700_h.exe");
  EXPECT_TRUE(ReplaceProgramFiles(12));

  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 12_103"));
  EXPECT_EQ(Read("tb5.bpl"), "old tb5.bpl");
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_THAT(t.Ui.report, ElementsAre("zelar700.exe - переписан", "tb700_h.exe занят"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(535, 503, 532, 511));
}

// The parts after B run again, but the phase still reports that tb5.bpl was
// not replaced: the run must not record a finished installation.
TEST_F(FilePhase, FailureInTheFirstPartsIsStillReported) {
  t.Files.MakeBusy(prog + "tb700_d.exe");
  EXPECT_TRUE(ReplaceProgramFiles(12));
  EXPECT_THAT(t.Ui.messages, ElementsAre("Error 12_102", "Error 12_103"));
  EXPECT_EQ(Read("tb5.bpl"), "old tb5.bpl");
  EXPECT_EQ(Read("zelar700.exe"), Standin("zelar700.exe"));
  EXPECT_EQ(Read("tb700_h.exe"), Standin("tb700_h.exe"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(535, 503, 532, 501));
}

TEST_F(FilePhase, MissingPayloadLeavesNoLineAndNoMark) {
  ScopedTestPayload none("EXE", "TB7H", std::nullopt);
  EXPECT_FALSE(ReplaceProgramFiles(12));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(504, 535, 503, 532, 531));
  EXPECT_THAT(t.Ui.report, ElementsAre("tb5.bpl - переписан", "zelar700.exe - переписан"));
  EXPECT_FALSE(Exists("tb700_h.exe"));
}

// The disk fills up after a few kilobytes of one program file (or anything
// written beside it under its name); the log stays writable.
class FullProgramVolume : public platform::FaultyFileSystem {
 public:
  FullProgramVolume(FileSystem& target, std::string prefix)
      : FaultyFileSystem(target), prefix_(std::move(prefix)) {}
  std::unique_ptr<platform::WritableFile> CreateFile(const std::string& path) override {
    auto file = FaultyFileSystem::CreateFile(path);
    if (path.rfind(prefix_, 0) != 0) return file;
    return std::make_unique<Filling>(std::move(file));
  }

 private:
  struct Filling : platform::WritableFile {
    explicit Filling(std::unique_ptr<platform::WritableFile> f) : file(std::move(f)) {}
    void Append(const void* data, std::size_t size) override {
      if (written + size > 10000) throw platform::FileError("disk full");
      written += size;
      file->Append(data, size);
    }
    void Close() override { file->Close(); }
    std::unique_ptr<platform::WritableFile> file;
    std::size_t written = 0;
  };
  std::string prefix_;
};

// A payload that cannot be inflated, or a disk that fills up, must leave
// neither a partly written program nor the temporary file behind.
TEST_F(FilePhase, BrokenWriteLeavesNoPartlyWrittenProgram) {
  struct Case {
    const char* what;
    const char* type;
    const char* name;
    const char* file;
    int event;
    Strings boxes;
    Strings memo3;  // the report lines
  };
  const Case cases[] = {
      {"flipped byte",
       "EXE",
       "TB7H",
       "tb700_h.exe",
       64,
       {},
       {"tb5.bpl - переписан", "zelar700.exe - переписан"}},
      {"cut short",
       "EXE",
       "ZELAR7",
       "zelar700.exe",
       62,
       {"Error 12_105", "Error 12_106"},
       {"tb5.bpl - переписан"}},
      {"disk full",
       "BPL",
       "BPL5",
       "tb5.bpl",
       61,
       {},
       {"zelar700.exe - переписан", "tb700_h.exe - переписан"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestEnv local;
    ASSERT_TRUE(local.InstallSuite());
    const std::string dir = env().Setting.Dir.DirProgram;
    local.WriteFile(dir + c.file, "old");

    std::string stored{reinterpret_cast<const char*>(OpenPayload(c.type, c.name)->data()),
                       OpenPayload(c.type, c.name)->size()};
    std::optional<ScopedTestPayload> damaged;
    if (std::string(c.what) == "flipped byte") {
      stored[stored.size() / 2] ^= 0x20;
      damaged.emplace(c.type, c.name, stored);
    } else if (std::string(c.what) == "cut short") {
      damaged.emplace(c.type, c.name, stored.substr(0, stored.size() - 100));
    }
    FullProgramVolume full(local.RealFiles, dir + c.file);
    if (std::string(c.what) == "disk full") env().Files = &full;

    EXPECT_TRUE(ReplaceProgramFiles(12));

    EXPECT_FALSE(std::filesystem::exists(dir + c.file));
    EXPECT_FALSE(std::filesystem::exists(dir + c.file + ".tmp"));
    auto codes = test::LoggedCodes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), c.event), codes.end());
    EXPECT_EQ(local.Ui.messages, c.boxes);
    EXPECT_EQ(local.Ui.report, c.memo3);
  }
}

// The file system reports success but the file is not there afterwards.
class VanishingFiles : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  void RenameFile(const std::string& from, const std::string& to) override {
    FaultyFileSystem::RenameFile(from, to);
    FaultyFileSystem::RemoveFile(to);
  }
};

TEST_F(FilePhase, FileMissingAfterWritingIsAFailure) {
  VanishingFiles files(t.RealFiles);
  env().Files = &files;
  bool mark = false;
  EXPECT_EQ(InstallFile(4, "BPL5", "BPL", "tb5.bpl", true, mark), kUnpackMissingAfterWrite);
  EXPECT_TRUE(mark);
  EXPECT_THAT(t.Ui.report, ElementsAre("tb5.bpl- не переписан. Сбой в системе - 2"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(524));
  EXPECT_EQ(t.Ui.stepText, " Установка tb5.bpl");
}

// The largest program inflates to about 9 MB: it must go to the disk in
// small blocks, never be held whole.
class BlockRecorder : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::unique_ptr<platform::WritableFile> CreateFile(const std::string& path) override {
    return std::make_unique<Recording>(FaultyFileSystem::CreateFile(path), *this);
  }
  std::size_t largest = 0, total = 0;

 private:
  struct Recording : platform::WritableFile {
    Recording(std::unique_ptr<platform::WritableFile> f, BlockRecorder& r)
        : file(std::move(f)), owner(r) {}
    void Append(const void* data, std::size_t size) override {
      owner.largest = std::max(owner.largest, size);
      owner.total += size;
      file->Append(data, size);
    }
    void Close() override { file->Close(); }
    std::unique_ptr<platform::WritableFile> file;
    BlockRecorder& owner;
  };
};

TEST_F(FilePhase, InflatesInBlocksStraightIntoTheFile) {
  BlockRecorder files(t.RealFiles);
  env().Files = &files;
  EXPECT_EQ(UnpackResource(1, "TB7H", "EXE", "tb700_h.exe", true), kUnpackWritten);
  EXPECT_EQ(files.total, Standin("tb700_h.exe").size());
  EXPECT_LE(files.largest, 1024u);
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
