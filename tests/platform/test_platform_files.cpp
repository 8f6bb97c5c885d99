/*
 * Tests the POSIX file system's copy, in-place replacement, append, create-new, removal and
 * atomic-replace operations against real files, links, pipes, devices and folders, then the test
 * environment's faulty file system, bounded whole-file reads, INI lookups and process spawning.
 * Each test gets its own test::TestEnv, whose Path names the places used, prepares the disk, calls
 * one operation and checks its result. Most tests also check that nothing else on disk changed:
 * link targets, pipes and neighbouring files keep their contents. Failures are expected as
 * FileError, and most error cases also check that the message names the path involved.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/file_registry.h"
#include "platform/ini_file.h"
#include "platform/posix/spawn_launcher.h"
#include "platform/posix/unique_fd.h"
#include "platform/text.h"
#include "support/test_env.h"

namespace tb::platform {
namespace {

// No overwrite means the existing "b" keeps "old" and the call returns false. A missing source
// also gives false without leaving a destination "d" behind.
TEST(PosixFileSystem, CopyNeverOverwrites) {
  test::TestEnv t;
  PosixFileSystem fs;
  t.WriteFile(t.Path("a"), "new");
  t.WriteFile(t.Path("b"), "old");
  EXPECT_FALSE(fs.CopyFileNoOverwrite(t.Path("a"), t.Path("b")));
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("b")), "old");
  EXPECT_TRUE(fs.CopyFileNoOverwrite(t.Path("a"), t.Path("c")));
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("c")), "new");
  EXPECT_FALSE(fs.CopyFileNoOverwrite(t.Path("missing"), t.Path("d")));
  EXPECT_FALSE(fs.FileExists(t.Path("d")));
}

// A replacement takes the place, owner, group and mode of the file it
// replaces; a link or a folder in that place is refused and stays, and so
// does the replacement.
TEST(PosixFileSystem, ReplaceFileKeepsOwnerAndModeAndNeverGoesThroughALink) {
  test::TestEnv t;
  PosixFileSystem fs;
  t.WriteFile(t.Path("db"), "old");
  ASSERT_EQ(::chmod(t.Path("db").c_str(), 0640), 0);
  // Changing a file to arbitrary owner and group ids needs root, so the owner and group checks
  // only run then; the mode check runs for everyone.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(t.Path("db").c_str(), 4321, 4322), 0);
  }
  t.WriteFile(t.Path("db.new"), "new");
  // The replacement is moved rather than copied: afterwards db has the new contents and db.new is
  // gone.
  fs.PutFileInPlace(t.Path("db.new"), t.Path("db"));
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("db")), "new");
  EXPECT_FALSE(fs.FileExists(t.Path("db.new")));
  struct stat st {};
  ASSERT_EQ(::stat(t.Path("db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }

  t.WriteFile(t.Path("outside"), "kept");
  std::filesystem::create_symlink(t.Path("outside"), t.Path("link"));
  std::filesystem::create_directory(t.Path("folder"));
  // db.new is rewritten on each pass because the refused call must leave it in place, and the next
  // pass checks that again.
  for (const char* place : {"link", "folder"}) {
    SCOPED_TRACE(place);
    t.WriteFile(t.Path("db.new"), "new");
    EXPECT_THROW(fs.PutFileInPlace(t.Path("db.new"), t.Path(place)), FileError);
    EXPECT_TRUE(fs.FileExists(t.Path("db.new")));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(t.Path("link")));
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("outside")), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(t.Path("folder")));
}

TEST(PosixFileSystem, AppendsCreatingTheFileOrThrows) {
  test::TestEnv t;
  PosixFileSystem fs;
  const std::string f = t.Path("x/log.txt");
  // AppendFile makes no missing folders; ForceDirectories, given a trailing slash, makes "x"
  // first.
  EXPECT_THROW(fs.AppendFile(f), FileError) << "the folder is missing";
  ASSERT_TRUE(fs.ForceDirectories(t.Path("x/")));
  // Each reopen appends instead of truncating: two passes of "ab" plus the final "c" give "ababc".
  for (int i = 0; i < 2; ++i) {
    auto w = fs.AppendFile(f);
    w->Append("ab", 2);
    w->Close();
  }
  {
    auto w = fs.AppendFile(f);
    w->Append("c", 1);
  }  // closed by its destructor
  EXPECT_EQ(test::TestEnv::ReadFile(f), "ababc");
}

// The event log is appended to only when it is a regular file: a link
// (to a file outside) is not followed and a pipe is not waited on, with or
// without a reader; each is refused by name, and what it leads to stays.
TEST(PosixFileSystem, AppendsToNothingButARegularFile) {
  test::TestEnv t;
  PosixFileSystem fs;
  const std::string outside = t.Path("outside.txt");
  t.WriteFile(outside, "not ours");
  std::filesystem::create_symlink(outside, t.Path("link.log"));
  std::filesystem::create_symlink(t.Path("nowhere.txt"), t.Path("dangling.log"));
  ASSERT_EQ(::mkfifo(t.Path("pipe.log").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(t.Path("read pipe.log").c_str(), 0644), 0);
  // The reader is opened non-blocking so this open does not wait for a writer. With a reader
  // present, a writer's open of this pipe would not be held up either, so this case tests refusal
  // rather than a hang.
  UniqueFd reader(::open(t.Path("read pipe.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  std::filesystem::create_directories(t.Path("folder.log"));
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"link.log", "symbolic link"},        {"dangling.log", "symbolic link"},
      {"pipe.log", "not a regular file"},   {"read pipe.log", "not a regular file"},
      {"folder.log", "not a regular file"},
  };
  // For every case, both the append itself and the advance check must refuse, and both must give
  // the same reason text; the append's error must also carry the path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t.Path(c.name);
    try {
      fs.AppendFile(path)->Append("x", 1);
      ADD_FAILURE() << "appended";
    } catch (const FileError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(path));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says));
    }
    // An empty result means writable; otherwise it holds the reason.
    const auto why = fs.WhyNotWritable(path, FileSystem::WriteKind::Append);
    ASSERT_TRUE(why);
    EXPECT_THAT(*why, ::testing::HasSubstr(c.says));
  }
  // After all refusals, the link target is unchanged, the dangling link's target was not created,
  // and the pipe holds no byte. A read returns 0 with no writer, or -1 when it would block.
  EXPECT_EQ(test::TestEnv::ReadFile(outside), "not ours");
  EXPECT_FALSE(std::filesystem::exists(t.Path("nowhere.txt")));
  char byte;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "nothing was written into the pipe";
}

// The check of a place before a run looks the way its writer goes and
// changes nothing: a log and a program file that are there or can be made,
// a folder still to be made in a writable one; a pipe is no program file,
// while a link in a program's place is one the writer replaces.
TEST(PosixFileSystem, WhyNotWritableAsksAsTheWriterWouldWrite) {
  test::TestEnv t;
  PosixFileSystem fs;
  using Kind = FileSystem::WriteKind;
  // The 2026 log exists and the 2027 one does not, so both the "is there" and "can be made" paths
  // of an append are asked.
  t.WriteFile(t.Path("Info/Register 2026.log"), "line\r\n");
  t.WriteFile(t.Path("prog/tb5.bpl"), "old");
  std::filesystem::create_symlink(t.Path("elsewhere"), t.Path("prog/zelar700.exe"));
  // A pipe in a program's place is refused for Replace. The link zelar700.exe passes for Replace,
  // since the writer replaces a link, but fails for Append, which will not follow it.
  ASSERT_EQ(::mkfifo(t.Path("prog/tb700_h.exe").c_str(), 0755), 0);
  const struct {
    std::string path;
    Kind kind;
    bool writable;
  } cases[] = {
      {t.Path("Info/Register 2026.log"), Kind::Append, true},
      {t.Path("Info/Register 2027.log"), Kind::Append, true},
      {t.Path("Info/"), Kind::Folder, true},
      {t.Path("Info/backup/"), Kind::Folder, true},
      {t.Path("prog/tb5.bpl"), Kind::Replace, true},
      {t.Path("prog/new.exe"), Kind::Replace, true},
      {t.Path("prog/zelar700.exe"), Kind::Replace, true},
      {t.Path("prog/tb700_h.exe"), Kind::Replace, false},
      {t.Path("prog/zelar700.exe"), Kind::Append, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto why = fs.WhyNotWritable(c.path, c.kind);
    // Writable is the empty result; a reason, if any, is printed when the expectation fails.
    EXPECT_EQ(!why, c.writable) << why.value_or("");
    if (why) {
      EXPECT_THAT(*why, ::testing::HasSubstr(c.path));
    }
  }
  // Only looking: the existing log is unchanged, and no log, folder or link target was created by
  // the checks.
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("Info/Register 2026.log")), "line\r\n");
  EXPECT_FALSE(std::filesystem::exists(t.Path("Info/Register 2027.log")));
  EXPECT_FALSE(std::filesystem::exists(t.Path("Info/backup")));
  EXPECT_FALSE(std::filesystem::exists(t.Path("elsewhere")));
}

// A new file is made only where nothing of that name is: an existing file
// and a link (even one leading nowhere) are never opened.
TEST(PosixFileSystem, CreatesANewFileOnly) {
  test::TestEnv t;
  PosixFileSystem fs;
  t.WriteFile(t.Path("old.txt"), "old");
  std::filesystem::create_symlink(t.Path("target.txt"), t.Path("link.txt"));
  // Both an existing file and a dangling link count as taken; the link's target.txt must not be
  // created through it.
  EXPECT_THROW(fs.CreateNewFile(t.Path("old.txt")), FileError);
  EXPECT_THROW(fs.CreateNewFile(t.Path("link.txt")), FileError);
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("old.txt")), "old");
  EXPECT_FALSE(std::filesystem::exists(t.Path("target.txt")));
  auto w = fs.CreateNewFile(t.Path("new.txt"));
  w->Append("new", 3);
  w->Close();
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("new.txt")), "new");
}

// Sets or clears the file system's immutable flag; false where it cannot.
bool SetImmutable(const std::string& path, bool on) {
  // FS_IOC_GETFLAGS and FS_IOC_SETFLAGS read and write the inode flags. Setting the immutable flag
  // needs the file system's support and the matching capability, so this may fail and return
  // false.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

// The test that a file can be removed changes nothing and agrees with the
// removal: a read-only file goes (its protection is cleared), nothing there is
// success, a folder is no file, an immutable file stays even for root.
TEST(PosixFileSystem, CanRemoveFileAgreesWithRemoveFile) {
  test::TestEnv t;
  PosixFileSystem fs;
  const std::string readOnly = t.Path("ro.exe"), immutable = t.Path("held.exe");
  t.WriteFile(readOnly, "old");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  t.WriteFile(immutable, "old");
  // When the flag could not be set, the file is an ordinary one and is expected to be removable.
  const bool held = SetImmutable(immutable, true);
  const struct {
    std::string path;
    bool removable;
  } cases[] = {
      {readOnly, true},
      {t.Path("missing.exe"), true},
      {t.Path("no/such/folder/file"), true},
      {t.Dir(), false},
      {immutable, !held},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // CanRemoveFile must leave the disk as it was and predict RemoveFile's result exactly. For a
    // missing path both are true and it stays absent, matching !removable.
    const bool existed = std::filesystem::exists(c.path);
    EXPECT_EQ(fs.CanRemoveFile(c.path), c.removable);
    EXPECT_EQ(std::filesystem::exists(c.path), existed) << "only looked";
    EXPECT_EQ(fs.RemoveFile(c.path), c.removable);
    EXPECT_EQ(std::filesystem::exists(c.path), !c.removable);
  }
  // The flag is cleared again so the file, and the test folder holding it, can be deleted
  // afterwards.
  if (held) SetImmutable(immutable, false);
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // Sorted so comparisons do not depend on the order the directory lists its entries.
  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A failed stat leaves the zeroed struct, so a missing path reads as mode 0.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  static void Write(AtomicFile& f, std::string_view text) { f.Append(text.data(), text.size()); }

  test::TestEnv t;
  PosixFileSystem fs;
};

TEST_F(AtomicFileTest, OldFileStaysUntilTheNewOneIsCommitted) {
  const std::string file = t.Path("prog/tb700_h.exe");
  t.WriteFile(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0750), 0);
  {
    auto abandoned = fs.CreateAtomic(file);
    Write(*abandoned, "half");
    EXPECT_EQ(test::TestEnv::ReadFile(file), "old");
  }
  EXPECT_EQ(test::TestEnv::ReadFile(file), "old");
  EXPECT_EQ(Entries(t.Path("prog")), std::vector<std::string>{"tb700_h.exe"})
      << "an abandoned temporary file is removed";

  auto replacement = fs.CreateAtomic(file);
  Write(*replacement, "new");
  EXPECT_EQ(test::TestEnv::ReadFile(file), "old");
  replacement->Commit();
  EXPECT_EQ(test::TestEnv::ReadFile(file), "new");
  // Commit gives the new file the 0750 set on the old one, not the default mode a new file would
  // get.
  EXPECT_EQ(Mode(file), 0750u) << "the new file takes the old one's permissions";
  EXPECT_EQ(Entries(t.Path("prog")), std::vector<std::string>{"tb700_h.exe"});
  // A committed AtomicFile takes no more writes.
  EXPECT_THROW(Write(*replacement, "more"), FileError);

  // Committing where no file existed yet simply creates it.
  auto fresh = fs.CreateAtomic(t.Path("prog/tb5.bpl"));
  Write(*fresh, "first");
  fresh->Commit();
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("prog/tb5.bpl")), "first");
}

// Whatever already has a temporary-looking name beside the file is never
// written through: a link to a file elsewhere, a folder. What a killed writer
// of the same file left (its own pattern) is cleared away, folders aside.
TEST_F(AtomicFileTest, NeverWritesThroughWhatHoldsATemporaryName) {
  const std::string prog = t.Path("prog/");
  const std::string outside = t.Path("elsewhere/victim");
  t.WriteFile(outside, "not ours");
  t.WriteFile(prog + "tb700_h.exe", "old");
  // Temporary names follow "<name>.<six characters>.tmp". The killed-run leftovers k1lLed (a link)
  // and Xy12Zz (a file) match tb700_h.exe's pattern and must be removed, the link without touching
  // its target. The plain ".tmp" link, the longer "folder" name, the AAAAAA folder and tb5.bpl's
  // file must stay.
  ASSERT_EQ(symlink(outside.c_str(), (prog + "tb700_h.exe.tmp").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (prog + "tb700_h.exe.k1lLed.tmp").c_str()), 0);
  t.WriteFile(prog + "tb700_h.exe.Xy12Zz.tmp", "left by a killed run");
  std::filesystem::create_directories(prog + "tb700_h.exe.folder.tmp");
  std::filesystem::create_directories(prog + "tb700_h.exe.AAAAAA.tmp");
  t.WriteFile(prog + "tb5.bpl.Xy12Zz.tmp", "another file's");

  auto f = fs.CreateAtomic(prog + "tb700_h.exe");
  Write(*f, "new");
  f->Commit();

  EXPECT_EQ(test::TestEnv::ReadFile(prog + "tb700_h.exe"), "new");
  EXPECT_EQ(test::TestEnv::ReadFile(outside), "not ours");
  // Only the two matching non-folder leftovers are gone; everything else listed is still present.
  EXPECT_EQ(Entries(prog),
            (std::vector<std::string>{"tb5.bpl.Xy12Zz.tmp", "tb700_h.exe", "tb700_h.exe.AAAAAA.tmp",
                                      "tb700_h.exe.folder.tmp", "tb700_h.exe.tmp"}));
  EXPECT_TRUE(std::filesystem::is_symlink(prog + "tb700_h.exe.tmp"));
}

// The registry's writer follows a link (a user.reg kept elsewhere); the
// file system's, which writes program files, replaces one.
TEST_F(AtomicFileTest, ARegistryLinkIsWrittenThroughAndStaysALink) {
  const std::string real = t.Path("home/.config/user.reg");
  t.WriteFile(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  const std::string link = t.Path("registry/user.reg");
  ASSERT_EQ(symlink("../home/.config/user.reg", link.c_str()), 0);

  // The free CreateAtomicFile follows the link: its temporary file and the rename land beside the
  // real user.reg, which keeps 0600. The link stays a link, and neither folder keeps a temporary
  // file.
  auto f = CreateAtomicFile(link);
  Write(*f, "new");
  f->Commit();

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::TestEnv::ReadFile(real), "new");
  EXPECT_EQ(Mode(real), 0600u);
  EXPECT_EQ(Entries(t.Path("home/.config")), std::vector<std::string>{"user.reg"});
  EXPECT_EQ(Entries(t.Path("registry")), std::vector<std::string>{"user.reg"});
}

TEST_F(AtomicFileTest, AProgramFileThatIsALinkIsReplacedByAFile) {
  const std::string outside = t.Path("elsewhere/tb700_h.exe");
  t.WriteFile(outside, "not ours");
  const std::string link = t.Path("prog/tb700_h.exe");
  std::filesystem::create_directories(t.Path("prog"));
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);

  // The file system's CreateAtomic renames a regular file over the link itself, so the file
  // outside keeps "not ours".
  auto f = fs.CreateAtomic(link);
  Write(*f, "new");
  f->Commit();

  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_regular_file(link));
  EXPECT_EQ(test::TestEnv::ReadFile(link), "new");
  EXPECT_EQ(test::TestEnv::ReadFile(outside), "not ours");
  EXPECT_EQ(Entries(t.Path("prog")), std::vector<std::string>{"tb700_h.exe"});
}

TEST_F(AtomicFileTest, RefusesWhatIsNoFileNamingIt) {
  std::filesystem::create_directories(t.Path("a folder"));
  // Only the following writer resolves this link to /dev/null, a character device it must refuse;
  // the last check confirms the device was not replaced.
  ASSERT_EQ(symlink("/dev/null", t.Path("device").c_str()), 0);
  ASSERT_EQ(::mkfifo(t.Path("pipe").c_str(), 0644), 0);
  const struct {
    std::string path;
    bool followLinks;
  } cases[] = {{t.Path("a folder"), false},
               {t.Path("a folder/"), false},
               {t.Path("pipe"), false},
               {t.Path("device"), true},
               {t.Path("no folder/file"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      if (c.followLinks) {
        CreateAtomicFile(c.path);
      } else {
        fs.CreateAtomic(c.path);
      }
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.path));
    }
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(FaultyFileSystem, BusyFilesStayFullDisksCutWritesAndCommitsCanFail) {
  test::TestEnv t;
  const std::string busy = t.Path("busy.exe");
  t.WriteFile(busy, "running");
  // While marked busy, the file can be neither removed nor reported removable; ClearBusy lets both
  // succeed.
  t.Files.MakeBusy(busy);
  EXPECT_FALSE(t.Files.CanRemoveFile(busy));
  EXPECT_FALSE(t.Files.RemoveFile(busy));
  EXPECT_TRUE(t.Files.FileExists(busy));
  t.Files.ClearBusy(busy);
  EXPECT_TRUE(t.Files.CanRemoveFile(busy));
  EXPECT_TRUE(t.Files.RemoveFile(busy));

  // After five bytes the disk is full. "abc" fits, "defg" writes only "de" before throwing, so the
  // file reads "abcde". The copy then fails without leaving dst, which is why the healed copy,
  // which never overwrites, succeeds.
  t.Files.FailWritesAfter(5);
  auto w = t.Files.AppendFile(t.Path("full"));
  w->Append("abc", 3);
  EXPECT_THROW(w->Append("defg", 4), FileError);
  w->Close();
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("full")), "abcde");
  t.WriteFile(t.Path("src"), "x");
  EXPECT_FALSE(t.Files.CopyFileNoOverwrite(t.Path("src"), t.Path("dst")));
  t.Files.HealDisk();
  EXPECT_TRUE(t.Files.CopyFileNoOverwrite(t.Path("src"), t.Path("dst")));

  // Two bytes left, so a three-byte append to a temporary file throws; FailCommitOf then makes
  // Commit itself throw for this path.
  t.Files.FailWritesAfter(2);
  auto a = t.Files.CreateAtomic(t.Path("src"));
  EXPECT_THROW(a->Append("abc", 3), FileError);
  t.Files.HealDisk();
  t.Files.FailCommitOf(t.Path("src"));
  auto b = t.Files.CreateAtomic(t.Path("src"));
  b->Append("new", 3);
  EXPECT_THROW(b->Commit(), FileError);
  // Destroying both uncommitted writers drops their temporary files, and src keeps its original
  // "x".
  a.reset();
  b.reset();
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("src")), "x");
}

// The suite's text files are read whole, so a device, a pipe, a folder or a
// huge file in their place is refused with the file's name, by each reader,
// instead of hanging or running out of memory.
TEST(BoundedReads, WhatIsNoSmallFileIsRefusedByName) {
  test::TestEnv t;
  // One byte over the limit; the same string minus one byte is used below to show that exactly the
  // limit is accepted.
  const std::string big(kMaxTextFileSize + 1, 'x');
  struct Kind {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Kind kinds[] = {
      {"endless device",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { std::filesystem::create_directories(p); }},
      {"too large", [&](const std::string& p) { t.WriteFile(p, big); }},
  };
  // The registry is built before any of its files exist, and each case creates the file
  // afterwards, so a refusal must come from looking at the file during the call.
  FileRegistry registry(t.Path("machine.reg"), t.Path("user.reg"));
  struct Reader {
    const char* file;
    std::function<void()> read;
  };
  const Reader readers[] = {
      {"aliases.conf", [&] { ReadWholeFile(t.Path("aliases.conf")); }},
      {"tb.ini", [&] { ReadIniString(t.Path("tb.ini"), "Server", "DirectoryFirebird", ""); }},
      {"machine.reg", [&] { registry.ReadValue(Hive::LocalMachine, "SOFTWARE\\Velmar", "X"); }},
      {"user.reg", [&] { registry.KeyExists(Hive::CurrentUser, "SOFTWARE\\Velmar"); }},
  };
  for (const Kind& kind : kinds) {
    for (const Reader& reader : readers) {
      SCOPED_TRACE(std::string(kind.what) + " as " + reader.file);
      const std::string path = t.Path(reader.file);
      kind.make(path);
      try {
        reader.read();
        ADD_FAILURE() << "no error";
      } catch (const FileError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(path));
      }
      // remove_all clears a link, pipe, folder or file alike, so the next kind can be made at the
      // same path.
      std::filesystem::remove_all(path);
    }
  }
  // Up to the limit a file is read as it is.
  t.WriteFile(t.Path("aliases.conf"), big.substr(1));
  EXPECT_EQ(ReadWholeFile(t.Path("aliases.conf"))->size(), kMaxTextFileSize);
  // A missing file is no error: the result is simply empty.
  EXPECT_EQ(ReadWholeFile(t.Path("none")), std::nullopt);
}

// GetPrivateProfileString's rules, where a general INI library differs:
// nothing after ";" is cut, no line is too long, the first key wins.
TEST(IniFile, ReadsLikeWindows) {
  test::TestEnv t;
  // Over ten thousand characters, so a value cannot be cut at some fixed line length without the
  // comparison failing.
  const std::string longFolder = "/opt/" + std::string(10000, 'f') + "/";
  const std::string ini = t.Path("tb.ini");
  // Keys before any section and in [Other] are not in Server. "[ server ]" and the spaced,
  // lower-case key still match, and the first DirectoryFirebird beats "/second/". Quotes are
  // stripped only when they close, so Half keeps its quote. Only a leading ";" comments a line, a
  // repeated [Server] is searched too, and a lone CR ends a line.
  t.WriteFile(ini,
              "; a comment\r\n"
              "DirectoryFirebird=/before/any/section/\r\n"
              "[Other]\r\nDirectoryFirebird=/wrong/\r\n"
              "[ server ]\r\n  directoryfirebird  =  /opt/firebird/  \r\n"
              "DirectoryFirebird=/second/\r\nEmpty=\r\n"
              "Comment=/opt/fb ;not a comment\r\n"
              "Semicolon=a;b\r\n"
              "Quoted=\"/opt/fire bird/\"\r\nHalf=\"/x\r\nSingle=' y '\r\n"
              "No equals sign\r\n"
              ";Commented=yes\r\n"
              "Long=" +
                  longFolder +
                  "\r\n"
                  "[Other]\r\nMissing=in another section\r\n"
                  "[Server]\nLater=in a repeated section\rLone=cr ends a line\n");
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"Server", "DirectoryFirebird", "/opt/firebird/"},
      {"SERVER", "Empty", ""},
      {"Server", "Comment", "/opt/fb ;not a comment"},
      {"Server", "Semicolon", "a;b"},
      {"Server", "Quoted", "/opt/fire bird/"},
      {"Server", "Half", "\"/x"},
      {"Server", "Single", " y "},
      {"Server", "No equals sign", "-"},
      {"Server", "Commented", "-"},
      {"Server", "Long", longFolder},
      {"Server", "Missing", "-"},
      {"Server", "Later", "in a repeated section"},
      {"Server", "Lone", "cr ends a line"},
      {"Nowhere", "DirectoryFirebird", "-"},
  };
  for (const Case& c : cases) {
    // "-" is the default, so it marks a key that was not found.
    EXPECT_EQ(ReadIniString(ini, c.section, c.key, "-"), c.value) << c.section << "/" << c.key;
  }
  // A missing file gives the default, not an error.
  EXPECT_EQ(ReadIniString(t.Path("none.ini"), "Server", "DirectoryFirebird", ""), "");
}

// Windows reads an INI file written in UTF-16 (with its mark) as well.
TEST(IniFile, ReadsUtf16AndUtf8WithMarks) {
  test::TestEnv t;
  const std::string text = "[Сервер]\r\nПапка = /данные/фб/\r\n";
  // Section and key match without regard to case in Cyrillic too, and spaces around "=" are
  // trimmed, in both the UTF-16 file and the UTF-8 file with its byte order mark.
  t.WriteFile(t.Path("utf16.ini"), *EncodeFileText(text, TextEncoding::Utf16Le));
  t.WriteFile(t.Path("utf8.ini"), "\xEF\xBB\xBF" + text);
  for (const char* f : {"utf16.ini", "utf8.ini"}) {
    EXPECT_EQ(ReadIniString(t.Path(f), "сервер", "ПАПКА", "-"), "/данные/фб/") << f;
  }
  // After the two-byte UTF-16 little-endian mark, three bytes remain, an incomplete code unit, so
  // the read must fail instead of guessing.
  t.WriteFile(t.Path("broken.ini"), std::string("\xFF\xFE[\x00S", 5));
  EXPECT_THROW(ReadIniString(t.Path("broken.ini"), "S", "K", ""), FileError);
}

}  // namespace
}  // namespace tb::platform

namespace tb::platform {
namespace {

TEST(SpawnLauncher, StartsProgramsAndReportsThoseThatCannotStart) {
  test::TestEnv t;
  SpawnLauncher launcher;
  // A missing program and a file written without execute permission both report false; an ordinary
  // program started with arguments reports true.
  EXPECT_FALSE(launcher.Start(t.Path("no-such-program"), {}));
  t.WriteFile(t.Path("not-executable"), "#!/bin/sh\n");
  EXPECT_FALSE(launcher.Start(t.Path("not-executable"), {}));
  EXPECT_TRUE(launcher.Start("/bin/true", {"--installation-number", "7"}));
}

}  // namespace
}  // namespace tb::platform
