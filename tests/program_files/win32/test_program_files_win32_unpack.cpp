/*
 * Tests, on Windows, how the embedded payloads are found as resources, unpacked into the program
 * folder and logged. Each test gets a fresh folder under the user's temp path with "Программа" and
 * "Инфо" inside it, and an environment that points the program folder, the info folder and the
 * event log there and uses the real Win32 file system and clock. TearDown ends that environment
 * before it deletes the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "installation/env.h"
#include "installation/event_log.h"
#include "platform/system_clock.h"
#include "platform/text.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/windows_api.h"
#include "program_files/payload_store.h"
#include "program_files/program_file_phase.h"
#include "support/test_env.h"

namespace tb {
namespace {

// The build machine's folder of the embedded programs, as Wine shows it.
std::string ProgramOnBuildMachine(const std::string& file) {
  // Joins the file name to the compile-time folder and passes it through test::WindowsPath, so the
  // unpacked files are compared with the files the payloads were built from.
  return test::WindowsPath(std::string(TB_PAYLOAD_PROGRAM_DIR) + file);
}

class WindowsUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminating null, and its path ends in a
    // backslash, so the folder name can be appended directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps test processes that run side by side out of each other's folders, and
    // the Cyrillic letters mean every path given to the file system has non-ASCII characters.
    dir = platform::win32::Utf8(std::wstring_view(temp, n)) + "тб-распаковка-" +
          std::to_string(GetCurrentProcessId()) + "\\";
    ASSERT_TRUE(files.ForceDirectories(dir + "Программа"));
    ASSERT_TRUE(files.ForceDirectories(dir + "Инфо"));
    Env e;
    e.Files = &files;
    e.Clock = &clock;
    e.Setting.Dir.DirProgram = dir + "Программа\\";
    e.Setting.Dir.DirInfo = dir + "Инфо\\";
    e.Setting.File.LogFile = dir + "Инфо\\tb2026.log";
    // Kept in an optional so that TearDown can end the environment at a chosen moment, before the
    // folder it points at is removed.
    scoped.emplace(std::move(e));
  }
  void TearDown() override {
    scoped.reset();
    std::error_code ec;
    // The error code is taken and ignored, so a file that cannot be deleted does not fail the
    // teardown.
    std::filesystem::remove_all(std::filesystem::path(platform::win32::Wide(dir)), ec);
  }

  platform::Win32FileSystem files;
  platform::SystemClock clock;
  std::string dir;
  std::optional<ScopedEnv> scoped;
};

TEST_F(WindowsUnpack, TheProgramCarriesEachPayloadAsAResource) {
  struct Case {
    const char* type;
    const char* name;
  } cases[] = {{"BPL", "BPL5"}, {"EXE", "ZELAR7"}, {"EXE", "TB7H"}, {"exe", "tb7h"}};
  for (const Case& c : cases) {
    const auto payload = OpenPayload(c.type, c.name);
    ASSERT_TRUE(payload.has_value()) << c.type << "/" << c.name;
    // A found payload must be larger than 1000 bytes, so an empty or stub resource fails the test.
    EXPECT_GT(payload->size(), 1000u);
  }
  // Names that have no resource in the program give an empty optional rather than an error.
  EXPECT_FALSE(OpenPayload("BPL", "INDY70").has_value());
  EXPECT_FALSE(OpenPayload("EXE", "TB7D").has_value());
}

TEST_F(WindowsUnpack, WritesTheProgramsAndLogsEach) {
  struct Case {
    int index;
    const char* name;
    const char* type;
    const char* file;
  } cases[] = {{0, "BPL5", "BPL", "tb5.bpl"},
               {1, "ZELAR7", "EXE", "zelar700.exe"},
               {2, "TB7H", "EXE", "tb700_h.exe"}};
  for (const Case& c : cases) {
    ASSERT_EQ(UnpackResource(c.index, c.name, c.type, c.file, true), kUnpackWritten) << c.file;
    // The programs are larger than the suite's text files that the default
    // bound is made for.
    constexpr std::size_t kProgramSize = 64u << 20;
    EXPECT_EQ(platform::ReadWholeFile(env().Setting.Dir.DirProgram + c.file, kProgramSize),
              platform::ReadWholeFile(ProgramOnBuildMachine(c.file), kProgramSize))
        << c.file;
  }
  // Nothing but the programs: no temporary file stays behind.
  int entries = 0;
  // The three cases above give three files, so a temporary file left by any unpack would raise the
  // count.
  for (const auto& e : std::filesystem::directory_iterator(
           std::filesystem::path(platform::win32::Wide(env().Setting.Dir.DirProgram)))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3);
  const auto log = platform::ReadWholeFile(env().Setting.File.LogFile);
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("*500"), std::string::npos) << *log;
  EXPECT_NE(log->find("*502"), std::string::npos) << *log;
}

TEST_F(WindowsUnpack, AProgramHeldOpenIsBusyAndStaysWhole) {
  const std::string target = env().Setting.Dir.DirProgram + "tb700_h.exe";
  {
    // The block scope destroys the atomic file after Commit, before the test opens its own handle
    // to it.
    auto f = files.CreateAtomic(target);
    f->Append("old", 3);
    f->Commit();
  }
  // Sharing is read-only, so any open for writing or deleting fails while this handle is held.
  HANDLE held = CreateFileW(platform::win32::Wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const int result = UnpackResource(2, "TB7H", "EXE", "tb700_h.exe", true);
  // Closed before the checks, so a failing expectation does not leave the handle open when
  // TearDown removes the folder.
  CloseHandle(held);
  EXPECT_EQ(result, kUnpackBusy);
  EXPECT_EQ(platform::ReadWholeFile(target), "old");
  // A busy target must leave no temporary file beside it, as well as keep its old content.
  EXPECT_FALSE(files.FileExists(target + ".tmp"));
}

TEST_F(WindowsUnpack, EventLinesAreWrittenInWindows1251) {
  ZapisLog(425);
  const auto log = platform::ReadWholeFile(env().Setting.File.LogFile);
  ASSERT_TRUE(log.has_value());
  // "Не переписан файл" in the suite's code page, the line ended as on Windows.
  EXPECT_NE(log->find("*425 \xCD\xE5 \xEF\xE5\xF0\xE5\xEF\xE8\xF1\xE0\xED \xF4\xE0\xE9\xEB\r\n"),
            std::string::npos)
      << *log;
}

}  // namespace
}  // namespace tb
