// The run lock on Windows: LockFileEx on a byte past the content, so that the
// one refused can still read who holds it; a hard link to another file is
// refused and that file left as it was.
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/win32/win32_file_locks.h"
#include "win32_test_util.h"

namespace tb::platform {
namespace {

// Gives this machine's name in UTF-8, which is the first line the lock is expected to write.
std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(name, &size);
  return win32::Utf8(name);
}

// Opens with read and write sharing, so the file can be read while the lock's holder keeps it
// open. It returns at most 256 bytes, or a marker text when the file cannot be opened.
std::string Read(const std::string& path) {
  HANDLE h = CreateFileW(win32::Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<not readable>";
  char buffer[256];
  DWORD n = 0;
  ReadFile(h, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(h);
  return std::string(buffer, n);
}

TEST(Win32FileLocks, OneHolderAtATimeAndTheRefusedOneLearnsWho) {
  test::ScratchFolder dir;
  Win32FileLocks locks;
  const std::string path = dir.Path() + "upgrade_7_12_h.lock";
  LockHolder holder;
  EXPECT_FALSE(locks.HeldBy(path)) << "no file: no holder";
  auto first = locks.TryLock(path, holder);
  ASSERT_TRUE(first);
  const std::string pid = std::to_string(GetCurrentProcessId());
  // The lock file holds the computer name and the process id, each followed by CRLF.
  EXPECT_EQ(Read(path), ComputerName() + "\r\n" + pid + "\r\n");
  const auto seen = locks.HeldBy(path);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->process, pid);
  // A second TryLock while the first is held is refused, and it fills holder from the file's
  // lines.
  EXPECT_FALSE(locks.TryLock(path, holder));
  EXPECT_EQ(holder.computer, ComputerName());
  EXPECT_EQ(holder.process, pid);
  // Destroying the object that TryLock returned releases the lock. Afterwards HeldBy finds no
  // holder and the lock can be taken again.
  first.reset();
  EXPECT_FALSE(locks.HeldBy(path));
  EXPECT_TRUE(locks.TryLock(path, holder));
}

TEST(Win32FileLocks, AHardLinkToAnotherFileIsRefusedAndLeftAsItWas) {
  test::ScratchFolder dir;
  Win32FileLocks locks;
  const std::string precious = dir.Path() + "Base.fdb";
  HANDLE h = CreateFileW(win32::Wide(precious).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "data", 4, &written, nullptr);
  CloseHandle(h);
  const std::string path = dir.Path() + "upgrade_7_12_h.lock";
  if (!CreateHardLinkW(win32::Wide(path).c_str(), win32::Wide(precious).c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links here";
  }
  LockHolder holder;
  // TryLock must throw FileError rather than write its holder lines through the link, so Base.fdb
  // keeps its four bytes.
  EXPECT_THROW(locks.TryLock(path, holder), FileError);
  EXPECT_EQ(Read(precious), "data");
}

}  // namespace
}  // namespace tb::platform
