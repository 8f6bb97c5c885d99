/*
 * Checks ReadFileVersion on real files. The path of the running test program uses backslashes, and
 * its version resource reads 7.3.12.0. kernel32.dll has a non-zero version. A text file without
 * resources, or a file that does not exist, gives an all-zero FileVersion.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/program_path.h"
#include "platform/version_info.h"
#include "win32_test_util.h"

namespace tb::platform {
namespace {

TEST(Win32Version, OurOwnProgramCarriesItsVersionResource) {
  const std::string self = RunningProgramPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.find('/'), std::string::npos) << self;  // a Windows path
  EXPECT_EQ(ReadFileVersion(self), (FileVersion{7, 3, 12, 0}));
}

TEST(Win32Version, ProgramsOfWindowsHaveOneFilesWithoutGiveZeros) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const FileVersion kernel = ReadFileVersion(win32::Utf8(system) + "\\kernel32.dll");
  EXPECT_NE(kernel, FileVersion{});

  test::ScratchFolder dir;
  const std::string text = dir.Path() + "текст.txt";
  // The path goes through a wide string so that the Cyrillic name reaches the file system intact.
  std::ofstream(std::filesystem::path(win32::Wide(text))) << "no resources here";
  EXPECT_EQ(ReadFileVersion(text), FileVersion{});
  EXPECT_EQ(ReadFileVersion(dir.Path() + "нет.exe"), FileVersion{});
}

}  // namespace
}  // namespace tb::platform
