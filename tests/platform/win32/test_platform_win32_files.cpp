/*
 * Exercises Win32FileSystem in a fresh scratch folder for each test. Write goes through
 * CreateAtomic, Append and Commit, so every write is a replacement, and FilesIn checks that only
 * the target is left. The tests cover Cyrillic paths and paths past MAX_PATH, a replacement
 * watched from another thread, a file held open the way a running program is, clearing attributes
 * before removal, and the path named in error messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/win32_file_system.h"
#include "win32_test_util.h"

namespace tb::platform {
namespace {

class Win32Files : public ::testing::Test {
 protected:
  // Nothing reaches the target before Commit; an object dropped without it leaves the target as it
  // was, as the abandoned case shows.
  void Write(const std::string& path, std::string_view bytes) {
    auto f = files.CreateAtomic(path);
    f->Append(bytes.data(), bytes.size());
    f->Commit();
  }

  // Holds the file open as a running program holds its own file: others may
  // read it, nobody may delete or replace it.
  HANDLE Hold(const std::string& path) {
    // The share mode lacks FILE_SHARE_DELETE, so deleting the file or renaming over it fails while
    // this handle is open.
    return CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  test::ScratchFolder dir;
  Win32FileSystem files;
};

TEST_F(Win32Files, CyrillicFoldersAndFilesRoundTrip) {
  const std::string folder = dir.Path() + "Тамбрис\\Программа\\bin";
  EXPECT_FALSE(files.DirectoryExists(folder));
  ASSERT_TRUE(files.ForceDirectories(folder));
  EXPECT_TRUE(files.DirectoryExists(folder));
  EXPECT_FALSE(files.FileExists(folder));

  const std::string file = folder + "\\журнал.log";
  Write(file, "первая\r\n");
  auto more = files.AppendFile(file);
  more->Append("вторая\r\n", std::string_view("вторая\r\n").size());
  more->Close();
  EXPECT_TRUE(files.FileExists(file));
  EXPECT_EQ(ReadWholeFile(file), "первая\r\nвторая\r\n");
  // A missing file and a file in a missing folder both read as an empty optional.
  EXPECT_EQ(ReadWholeFile(folder + "\\нет.log"), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir.Path() + "нет\\нет.log"), std::nullopt);

  EXPECT_TRUE(files.CopyFileNoOverwrite(file, folder + "\\копия.log"));
  // Copying returns false, without throwing, for an existing destination and for a missing source.
  EXPECT_FALSE(files.CopyFileNoOverwrite(file, folder + "\\копия.log"));
  EXPECT_FALSE(files.CopyFileNoOverwrite(folder + "\\нет.log", folder + "\\ещё.log"));
  EXPECT_EQ(ReadWholeFile(folder + "\\копия.log"), "первая\r\nвторая\r\n");
}

// Only the destination is left in the folder: no temporary file, no old one.
int FilesIn(const std::string& folder) {
  int n = 0;
  WIN32_FIND_DATAW found;
  // folder must end with a separator for the "*" pattern. Only entries without the directory flag
  // are counted, so subfolders and the "." and ".." entries are not.
  HANDLE h = FindFirstFileW(win32::Wide(folder + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return n;
}

TEST_F(Win32Files, AtomicFileReplacesAnExistingProgram) {
  const std::string target = dir.Path() + "tb700_h.exe";
  Write(target, "old");
  Write(target, "new");
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_EQ(FilesIn(dir.Path()), 1);
  {
    auto abandoned = files.CreateAtomic(target);
    abandoned->Append("half", 4);
  }
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_EQ(FilesIn(dir.Path()), 1);
}

// Whoever starts the program during its replacement finds one: the old or the
// new, never none.
TEST_F(Win32Files, AReplacedProgramIsAtItsPathAtEveryInstant) {
  const std::string target = dir.Path() + "tb700_h.exe";
  Write(target, "old");
  std::atomic<bool> done{false}, missed{false};
  // Polls the target's attributes without pause until the writes end; one failed lookup means the
  // path was briefly empty.
  std::thread watcher([&] {
    const std::wstring w = win32::Wide(target);
    while (!done) {
      if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) missed = true;
    }
  });
  // The contents alternate so each write replaces the file with different bytes, and the loop
  // stops as soon as a gap is seen.
  for (int i = 0; i < 200 && !missed; ++i) Write(target, i % 2 ? "old" : "new");
  done = true;
  watcher.join();
  EXPECT_FALSE(missed);
  EXPECT_EQ(FilesIn(dir.Path()), 1);
}

// Paths past MAX_PATH, and a file name so long that a temporary name made by
// adding to it would pass the 255 characters a name may have.
TEST_F(Win32Files, PathsLongerThanMaxPathWork) {
  // The folder name is repeated until the path is at least 300 bytes of UTF-8. The assert below
  // checks that the UTF-16 form, the one the system counts, passes MAX_PATH.
  std::string folder = dir.Path();
  while (folder.size() < 300) folder += "Длинное имя папки установки\\";
  const std::string name(240, 'p');
  const std::string file = folder + name + ".exe";
  ASSERT_GT(win32::Wide(file).size(), std::size_t{MAX_PATH});

  ASSERT_TRUE(files.ForceDirectories(folder));
  EXPECT_TRUE(files.DirectoryExists(folder));
  // An empty optional means nothing stops the file from being replaced.
  EXPECT_EQ(files.WhyNotWritable(file, FileSystem::WriteKind::Replace), std::nullopt);
  Write(file, "old");
  Write(file, "new");
  auto more = files.AppendFile(file);
  more->Append("+", 1);
  more->Close();
  EXPECT_TRUE(files.FileExists(file));
  EXPECT_EQ(ReadWholeFile(file), "new+");
  EXPECT_EQ(FilesIn(folder), 1);
  EXPECT_TRUE(files.FreeSpace(folder).has_value());
  EXPECT_TRUE(files.CanRemoveFile(file));
  EXPECT_TRUE(files.RemoveFile(file));
  EXPECT_FALSE(files.FileExists(file));
}

// The plan asks for the free space where each database lies, by the
// database's own path; the system's call takes only a folder.
TEST_F(Win32Files, FreeSpaceIsKnownForAFileAndForAFolder) {
  std::string deep = dir.Path();
  while (deep.size() < 300) deep += "Длинное имя папки установки\\";
  ASSERT_TRUE(files.ForceDirectories(deep));
  Write(dir.Path() + "Base.fdb", "x");
  Write(deep + "Base.fdb", "x");
  // The scratch folder without its trailing separator. With the paths below, FreeSpace is asked
  // about folders with and without a separator, about files, and about paths past MAX_PATH.
  const std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
  for (const std::string& path :
       {folder, dir.Path(), dir.Path() + "Base.fdb", deep, deep + "Base.fdb"}) {
    const auto free = files.FreeSpace(path);
    ASSERT_TRUE(free.has_value()) << path;
    EXPECT_GT(*free, 0u) << path;
  }
  // A path in a folder that does not exist has no free space to report.
  EXPECT_EQ(files.FreeSpace(dir.Path() + "нет\\Base.fdb"), std::nullopt);
}

TEST_F(Win32Files, AProgramHeldOpenIsBusyAndStaysWhole) {
  const std::string target = dir.Path() + "zelar700.exe";
  Write(target, "old");
  HANDLE held = Hold(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(files.CanRemoveFile(target));
  EXPECT_FALSE(files.RemoveFile(target));
  auto replacement = files.CreateAtomic(target);
  replacement->Append("new", 3);
  // Commit cannot rename over the held file and throws. The reset drops the unfinished replacement
  // before the handle is closed.
  EXPECT_THROW(replacement->Commit(), FileError);
  replacement.reset();
  CloseHandle(held);

  EXPECT_EQ(ReadWholeFile(target), "old");  // nothing half done
  EXPECT_EQ(FilesIn(dir.Path()), 1);
  EXPECT_TRUE(files.CanRemoveFile(target));
  // A file that isn't there counts as removable.
  EXPECT_TRUE(files.CanRemoveFile(dir.Path() + "нет.exe"));
  Write(target, "new");
  EXPECT_EQ(ReadWholeFile(target), "new");
}

TEST_F(Win32Files, RemoveFileClearsReadOnlyAndHiddenFlags) {
  const std::string file = dir.Path() + "tb5.bpl";
  Write(file, "x");
  ASSERT_TRUE(SetFileAttributesW(win32::Wide(file).c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(files.RemoveFile(file));
  EXPECT_FALSE(files.FileExists(file));
  EXPECT_TRUE(files.RemoveFile(file));                   // none there: also true
  EXPECT_TRUE(files.RemoveFile(dir.Path() + "нет\\x"));  // nor its folder
  // RemoveFile succeeds when there is nothing to remove but fails on a folder.
  EXPECT_FALSE(files.RemoveFile(dir.Path().substr(0, dir.Path().size() - 1)));  // a folder
}

TEST_F(Win32Files, OpeningInAMissingFolderThrowsWithTheReason) {
  try {
    files.CreateAtomic(dir.Path() + "нет\\файл");
    FAIL() << "no error";
  } catch (const FileError& e) {
    // The message names the path asked for.
    EXPECT_NE(std::string(e.what()).find("нет\\файл"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tb::platform
