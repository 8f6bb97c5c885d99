// Where the Windows build finds the Firebird client library, and what it
// refuses, against Windows' own loader (Wine's, in CI).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fbclient/api.h"
#include "platform/win32/windows_api.h"
#include "win32_test_util.h"

namespace tb::fb {
namespace {

using platform::test::ScratchFolder;
using platform::win32::Utf8;
using platform::win32::Wide;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The folder of this test program, where the build put the stand-ins.
std::wstring TestFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file(path, n);
  return file.substr(0, file.find_last_of(L'\\') + 1);
}

// Puts the stand-in `dll` into `folder` (ending with "\") as fbclient.dll.
void PlaceAsClient(const std::string& dll, const std::string& folder) {
  const std::wstring from = TestFolder() + Wide(dll);
  const std::wstring to = Wide(folder) + L"fbclient.dll";
  ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE)) << dll << ": " << GetLastError();
}

class ClientLoaderTest : public ::testing::Test {
 protected:
  // Every test starts with no library in use and leaves none behind.
  void SetUp() override { UseClientLibrary(nullptr); }
  void TearDown() override { UseClientLibrary(nullptr); }

  static std::string LoadError(const std::string& folder) {
    try {
      LoadInstallationClient(folder);
    } catch (const Error& e) {
      return e.what();
    }
    return "(loaded)";
  }

  ScratchFolder firebird_;
};

TEST_F(ClientLoaderTest, NoLibraryAnywhereIsNotFoundNamingTheFoldersLookedIn) {
  for (const std::string& folder : {firebird_.Path(), std::string()}) {
    SCOPED_TRACE(folder);
    const std::string message = LoadError(folder);
    EXPECT_THAT(message,
                AllOf(StartsWith("Не найдена клиентская библиотека Firebird: "), HasSubstr(folder),
                      HasSubstr(Utf8(TestFolder().substr(0, TestFolder().size() - 1)))));
    EXPECT_FALSE(detail::ClientLoaded());
  }
}

TEST_F(ClientLoaderTest, AFileInTheFolderThatDoesNotLoadIsNamedWithWindowsReason) {
  std::ofstream(std::filesystem::path(Wide(firebird_.Path() + "fbclient.dll"))) << "not a DLL";
  EXPECT_THAT(LoadError(firebird_.Path()),
              AllOf(StartsWith("Не найдена клиентская библиотека Firebird: "),
                    HasSubstr("библиотека из папки " + firebird_.Path() + " не загружается: ")));
  EXPECT_FALSE(detail::ClientLoaded());
}

TEST_F(ClientLoaderTest, ALibraryOlderThanFirebird3IsRefusedAsTooOld) {
  const struct {
    const char* dll;
    const char* says;
  } cases[] = {
      {"stand_in_client_without_master.dll", "нет fb_get_master_interface"},
      {"stand_in_client_25.dll", "Firebird 2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dll);
    ScratchFolder folder;
    PlaceAsClient(c.dll, folder.Path());
    EXPECT_THAT(LoadError(folder.Path()),
                AllOf(StartsWith("Клиентская библиотека Firebird слишком старая: "),
                      HasSubstr(folder.Path() + "fbclient.dll"), HasSubstr(c.says)));
    EXPECT_FALSE(detail::ClientLoaded());
  }
}

TEST_F(ClientLoaderTest, TheInstallationsLibraryIsLoadedOnceAndAnswersThroughTheHeaders) {
  PlaceAsClient("stand_in_client_30.dll", firebird_.Path());
  LoadInstallationClient(firebird_.Path());
  ASSERT_TRUE(detail::ClientLoaded());
  EXPECT_EQ(detail::Client().Name(), firebird_.Path() + "fbclient.dll");
  // Through the master's and the utility interface's tables of the DLL.
  EXPECT_EQ(detail::Util()->getClientVersion(), 0x0300u);
  EXPECT_EQ(detail::Client().SqlState(nullptr), "HY000");

  // Loaded once: another folder later changes nothing, even a refused one.
  ScratchFolder other;
  PlaceAsClient("stand_in_client_25.dll", other.Path());
  EXPECT_NO_THROW(LoadInstallationClient(other.Path()));
  EXPECT_EQ(detail::Client().Name(), firebird_.Path() + "fbclient.dll");
}

// Firebird's own client, where the Windows test command has built it: what
// the system says in an error (a connection's error code) it formats in the
// ANSI code page, what the server says it passes on as it came (UTF-8). The
// program's message is UTF-8 throughout.
TEST_F(ClientLoaderTest, TheRealClientsErrorTextsAreUtf8) {
  const char* real = std::getenv("TB_WINDOWS_FBCLIENT");
  if (!real || !*real) GTEST_SKIP() << "no Firebird client built (see scripts/test-windows)";
  ASSERT_TRUE(CopyFileW(Wide(real).c_str(), Wide(firebird_.Path() + "fbclient.dll").c_str(), FALSE))
      << real << ": " << GetLastError();
  LoadInstallationClient(firebird_.Path());

  const DWORD reset = 10054;  // WSAECONNRESET: the server went away
  wchar_t* buffer = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, reset, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string system = Utf8(buffer ? buffer : L"");
  if (buffer) LocalFree(buffer);
  while (!system.empty() && (system.back() == '\n' || system.back() == '\r')) system.pop_back();
  // Else the system's text would read the same in every code page.
  ASSERT_TRUE(std::any_of(system.begin(), system.end(), [](char c) { return c & 0x80; }))
      << "not under a Cyrillic locale: " << system;

  const std::string host = "сервер-склад";
  const ISC_STATUS errors[] = {isc_arg_gds,    isc_network_error,
                               isc_arg_string, reinterpret_cast<ISC_STATUS>(host.c_str()),
                               isc_arg_win32,  reset,
                               isc_arg_end};
  detail::Status status;
  status.setErrors(errors);
  try {
    detail::Status::checkException(&status);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr("\"" + host + "\""), HasSubstr(system)));
  }
}

TEST_F(ClientLoaderTest, TheFolderIsTakenAsTheIniFileMaySpellIt) {
  PlaceAsClient("stand_in_client_30.dll", firebird_.Path());
  std::string withoutBackslash = firebird_.Path();
  withoutBackslash.pop_back();
  std::string forwardSlashes = firebird_.Path();
  for (char& c : forwardSlashes) {
    if (c == '\\') c = '/';
  }
  for (const std::string& folder : {withoutBackslash, forwardSlashes}) {
    SCOPED_TRACE(folder);
    LoadInstallationClient(folder);
    ASSERT_TRUE(detail::ClientLoaded());
    EXPECT_EQ(detail::Client().Name(), firebird_.Path() + "fbclient.dll");
    UseClientLibrary(nullptr);
  }
}

TEST_F(ClientLoaderTest, ALibraryPlantedInTheCurrentFolderIsNotLoaded) {
  PlaceAsClient("stand_in_client_30.dll", firebird_.Path());
  wchar_t before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(firebird_.Path()).c_str()));
  const std::string message = LoadError("");
  SetCurrentDirectoryW(before);
  EXPECT_THAT(message, StartsWith("Не найдена клиентская библиотека Firebird: "));
}

}  // namespace
}  // namespace tb::fb
