#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "platform/posix/spawn_launcher.h"
#include "support/test_env.h"

namespace tb::platform {
namespace {

TEST(PosixFileSystem, RemoveFileClearsWriteProtectionAndToleratesMissingFiles) {
  test::TestEnv t;
  PosixFileSystem fs;
  const std::string file = t.Path("ro.exe");
  t.WriteFile(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  EXPECT_TRUE(fs.RemoveFile(file));
  EXPECT_FALSE(fs.FileExists(file));
  EXPECT_TRUE(fs.RemoveFile(file)) << "nothing there is success";
  EXPECT_TRUE(fs.RemoveFile(t.Path("no/such/folder/file")));
  EXPECT_FALSE(fs.RemoveFile(t.Dir())) << "a folder is not removed as a file";
  EXPECT_TRUE(fs.DirectoryExists(t.Dir()));
}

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

TEST(PosixFileSystem, WritesAppendCreateAndRenameOrThrow) {
  test::TestEnv t;
  PosixFileSystem fs;
  const std::string f = t.Path("x/log.txt");
  EXPECT_THROW(fs.AppendFile(f), FileError) << "the folder is missing";
  ASSERT_TRUE(fs.ForceDirectories(t.Path("x/")));
  for (int i = 0; i < 2; ++i) {
    auto w = fs.AppendFile(f);
    w->Append("ab", 2);
    w->Close();
  }
  EXPECT_EQ(test::TestEnv::ReadFile(f), "abab");
  {
    auto w = fs.CreateFile(f);
    w->Append("c", 1);
  }  // closed by its destructor
  EXPECT_EQ(test::TestEnv::ReadFile(f), "c");
  fs.RenameFile(f, t.Path("x/moved"));
  EXPECT_FALSE(fs.FileExists(f));
  EXPECT_THROW(fs.RenameFile(f, t.Path("x/again")), FileError);
}

TEST(FaultyFileSystem, BusyFilesStayAndFullDisksCutWrites) {
  test::TestEnv t;
  const std::string busy = t.Path("busy.exe");
  t.WriteFile(busy, "running");
  t.Files.MakeBusy(busy);
  EXPECT_FALSE(t.Files.RemoveFile(busy));
  EXPECT_TRUE(t.Files.FileExists(busy));
  t.Files.ClearBusy(busy);
  EXPECT_TRUE(t.Files.RemoveFile(busy));

  t.Files.FailWritesAfter(5);
  auto w = t.Files.CreateFile(t.Path("full"));
  w->Append("abc", 3);
  EXPECT_THROW(w->Append("defg", 4), FileError);
  w->Close();
  EXPECT_EQ(test::TestEnv::ReadFile(t.Path("full")), "abcde");
  t.WriteFile(t.Path("src"), "x");
  EXPECT_FALSE(t.Files.CopyFileNoOverwrite(t.Path("src"), t.Path("dst")));
  t.Files.HealDisk();
  EXPECT_TRUE(t.Files.CopyFileNoOverwrite(t.Path("src"), t.Path("dst")));
}

TEST(IniFile, ReadsLikeWindows) {
  test::TestEnv t;
  const std::string ini = t.Path("tb.ini");
  t.WriteFile(ini,
              "[Other]\r\nDirectoryFirebird=/wrong/\r\n"
              "[server]\r\n  directoryfirebird  =  /opt/firebird/  \r\n"
              "DirectoryFirebird=/second/\r\nEmpty=\r\n"
              "Quoted=\"/opt/fire bird/\"\r\nHalf=\"/x\r\n");
  EXPECT_EQ(ReadIniString(ini, "Server", "DirectoryFirebird", "-"), "/opt/firebird/");
  EXPECT_EQ(ReadIniString(ini, "SERVER", "Empty", "-"), "");
  EXPECT_EQ(ReadIniString(ini, "Server", "Quoted", "-"), "/opt/fire bird/");
  EXPECT_EQ(ReadIniString(ini, "Server", "Half", "-"), "\"/x");
  EXPECT_EQ(ReadIniString(ini, "Server", "Missing", "-"), "-");
  EXPECT_EQ(ReadIniString(ini, "Nowhere", "DirectoryFirebird", "-"), "-");
  EXPECT_EQ(ReadIniString(t.Path("none.ini"), "Server", "DirectoryFirebird", ""), "");
}

}  // namespace
}  // namespace tb::platform

namespace tb::platform {
namespace {

TEST(SpawnLauncher, StartsProgramsAndReportsThoseThatCannotStart) {
  test::TestEnv t;
  SpawnLauncher launcher;
  EXPECT_FALSE(launcher.Start(t.Path("no-such-program"), {}));
  t.WriteFile(t.Path("not-executable"), "#!/bin/sh\n");
  EXPECT_FALSE(launcher.Start(t.Path("not-executable"), {}));
  EXPECT_TRUE(launcher.Start("/bin/true", {"--installation-number", "7"}));
}

}  // namespace
}  // namespace tb::platform
