#include "platform/win32/win32_file_locks.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/win32/windows_api.h"

// After <windows.h>, whose types it uses.
#include <restartmanager.h>

namespace tb::platform {
namespace {

using win32::Wide;

// Far past any content the file ever has.
constexpr DWORD kLockOffsetLow = DWORD{1} << 30;
constexpr DWORD kMaxContent = 4096;

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD code) {
  throw FileError(what + ": " + path + ": " + win32::ErrorText(code));
}

class Win32HeldLock : public HeldLock {
 public:
  explicit Win32HeldLock(HANDLE h) : h_(h) {}
  ~Win32HeldLock() override { CloseHandle(h_); }  // the lock goes with the handle
  Win32HeldLock(const Win32HeldLock&) = delete;
  Win32HeldLock& operator=(const Win32HeldLock&) = delete;

 private:
  HANDLE h_;
};

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

HANDLE OpenOwnFile(const std::string& path) {
  const std::wstring wide = win32::FileName(path);
  // Others may open it too (to try the lock and read who holds it) but not
  // delete or rename it while it is open. FILE_FLAG_OPEN_REPARSE_POINT opens
  // a link itself instead of what it leads to; it is refused below.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                         flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                    flags, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT) {
      throw LockFileDenied("the lock file cannot be opened: " + path + ": " +
                           win32::ErrorText(code));
    }
    Fail("the lock file cannot be opened", path, code);
  }
  Handle owned(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    Fail("the lock file cannot be examined", path, GetLastError());
  }
  // A link, a folder, another name of someone's file or a large file is no
  // lock file of ours: writing into it would lose what it holds.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxContent) {
    throw FileError("the lock file is not a plain file of its own: " + path);
  }
  return owned.Release();
}

LockHolder ReadHolder(HANDLE h) {
  char buffer[kMaxContent];
  DWORD n = 0;
  OVERLAPPED at{};
  LockHolder holder;
  if (!ReadFile(h, buffer, sizeof buffer, &n, &at) || n == 0) return holder;
  std::string text(buffer, n);
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  const auto newline = text.find('\n');
  holder.computer = text.substr(0, newline);
  if (newline != std::string::npos) {
    holder.process = text.substr(text.find_first_not_of('\n', newline));
    if (const auto end = holder.process.find('\n'); end != std::string::npos) {
      holder.process.erase(end);
    }
  }
  return holder;
}

std::string ThisHolderText() {
  return ComputerName() + "\r\n" + std::to_string(GetCurrentProcessId()) + "\r\n";
}

}  // namespace

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? win32::Utf8(name) : std::string();
}

std::unique_ptr<HeldLock> Win32FileLocks::TryLock(const std::string& path, LockHolder& holder) {
  Handle h(OpenOwnFile(path));
  OVERLAPPED range{};
  range.Offset = kLockOffsetLow;
  if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      holder = ReadHolder(h.get());
      return nullptr;
    }
    Fail("the lock file cannot be locked", path, code);
  }
  // Who holds it is only a courtesy for the message of the one refused; a
  // failure to write it takes nothing from the lock.
  const std::string text = ThisHolderText();
  LARGE_INTEGER start{};
  DWORD written = 0;
  if (SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(h.get())) {
    WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  return std::make_unique<Win32HeldLock>(h.Release());
}

std::optional<LockHolder> Win32FileLocks::HeldBy(const std::string& path) {
  const std::wstring wide = win32::FileName(path);
  HANDLE opened =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail("the lock file cannot be opened", path, code);
  }
  Handle h(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxContent) {
    throw FileError("the lock file is not a plain file of its own: " + path);
  }
  // A shared lock of the byte is refused while someone holds it exclusively.
  OVERLAPPED range{};
  range.Offset = kLockOffsetLow;
  if (LockFileEx(h.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    UnlockFileEx(h.get(), 0, 1, 0, &range);
    return std::nullopt;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return ReadHolder(h.get());
  Fail("the lock file cannot be examined", path, code);
}

namespace {

// RstrtMgr.dll is no KnownDLL: imported, one beside the program would be
// loaded instead.
template <typename Function>
Function RestartManager(const char* name) {
  return win32::SystemFunction<Function>(L"rstrtmgr.dll", name);
}

struct RestartManagerDll {
  decltype(&RmStartSession) Start = RestartManager<decltype(&RmStartSession)>("RmStartSession");
  decltype(&RmRegisterResources) Register =
      RestartManager<decltype(&RmRegisterResources)>("RmRegisterResources");
  decltype(&RmGetList) List = RestartManager<decltype(&RmGetList)>("RmGetList");
  decltype(&RmEndSession) End = RestartManager<decltype(&RmEndSession)>("RmEndSession");
};

}  // namespace

std::vector<FileUser> Win32FileLocks::ProgramsUsing(const std::string& path) {
  std::vector<FileUser> users;
  static const RestartManagerDll rm;
  if (!rm.Start || !rm.Register || !rm.List || !rm.End) return users;
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm.Start(&session, 0, key) != ERROR_SUCCESS) return users;
  const std::wstring wide = Wide(path);
  LPCWSTR files[] = {wide.c_str()};
  std::vector<RM_PROCESS_INFO> found;
  if (rm.Register(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    // The list can grow between the two calls: asked again with the new size.
    for (int attempt = 0; attempt < 3; ++attempt) {
      UINT needed = 0;
      UINT count = static_cast<UINT>(found.size());
      DWORD reasons = 0;
      const DWORD result = rm.List(session, &needed, &count, found.data(), &reasons);
      if (result == ERROR_SUCCESS) {
        found.resize(count);
        break;
      }
      found.clear();
      if (result != ERROR_MORE_DATA) break;
      found.resize(needed);
    }
  }
  rm.End(session);
  const DWORD self = GetCurrentProcessId();
  for (const RM_PROCESS_INFO& info : found) {
    if (info.Process.dwProcessId == self) continue;
    users.push_back(
        FileUser{win32::Utf8(info.strAppName), std::to_string(info.Process.dwProcessId)});
  }
  return users;
}

}  // namespace tb::platform
