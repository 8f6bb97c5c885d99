#include <gtest/gtest.h>

#include "platform/win32/win32_file_system.h"
#include "win32_test_util.h"

namespace tb::platform {
namespace {

class Win32Files : public ::testing::Test {
 protected:
  void Write(const std::string& path, std::string_view bytes) {
    auto f = files.CreateFile(path);
    f->Append(bytes.data(), bytes.size());
    f->Close();
  }

  // Holds the file open as a running program holds its own file: others may
  // read it, nobody may delete or replace it.
  HANDLE Hold(const std::string& path) {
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
  EXPECT_EQ(ReadWholeFile(folder + "\\нет.log"), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir.Path() + "нет\\нет.log"), std::nullopt);

  EXPECT_TRUE(files.CopyFileNoOverwrite(file, folder + "\\копия.log"));
  EXPECT_FALSE(files.CopyFileNoOverwrite(file, folder + "\\копия.log"));
  EXPECT_FALSE(files.CopyFileNoOverwrite(folder + "\\нет.log", folder + "\\ещё.log"));
  EXPECT_EQ(ReadWholeFile(folder + "\\копия.log"), "первая\r\nвторая\r\n");
}

TEST_F(Win32Files, RenameReplacesAnExistingProgram) {
  const std::string target = dir.Path() + "tb700_h.exe";
  Write(target, "old");
  Write(target + ".tmp", "new");
  files.RenameFile(target + ".tmp", target);
  EXPECT_EQ(ReadWholeFile(target), "new");
  EXPECT_FALSE(files.FileExists(target + ".tmp"));
}

TEST_F(Win32Files, AProgramHeldOpenIsBusy) {
  const std::string target = dir.Path() + "zelar700.exe";
  Write(target, "old");
  Write(target + ".tmp", "new");
  HANDLE held = Hold(target);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_THROW(files.RenameFile(target + ".tmp", target), FileError);
  EXPECT_FALSE(files.RemoveFile(target));
  EXPECT_THROW(files.CreateFile(target), FileError);
  CloseHandle(held);

  EXPECT_EQ(ReadWholeFile(target), "old");  // nothing half done
  files.RenameFile(target + ".tmp", target);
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
  EXPECT_FALSE(files.RemoveFile(dir.Path().substr(0, dir.Path().size() - 1)));  // a folder
}

TEST_F(Win32Files, OpeningInAMissingFolderThrowsWithTheReason) {
  try {
    files.CreateFile(dir.Path() + "нет\\файл");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("нет\\файл"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tb::platform
