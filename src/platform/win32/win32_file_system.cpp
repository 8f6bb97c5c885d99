#include "platform/win32/win32_file_system.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

using win32::FileName;

[[noreturn]] void Fail(std::string_view what, const std::string& path, DWORD code) {
  throw FileError(std::string(what) + " " + path + ": " + win32::ErrorText(code));
}

// WriteFile takes at most a DWORD and may write less than asked; a write of
// nothing means the volume is full.
void WriteAll(HANDLE h, const void* data, std::size_t size, const std::string& path) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) Fail("cannot write", path, GetLastError());
    if (written == 0) Fail("cannot write", path, ERROR_DISK_FULL);
    p += written;
    size -= written;
  }
}

class HandleFile : public WritableFile {
 public:
  HandleFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~HandleFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  void Append(const void* data, std::size_t size) override {
    if (h_ == INVALID_HANDLE_VALUE) throw FileError("write to a closed file " + path_);
    WriteAll(h_, data, size, path_);
  }

  void Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) Fail("cannot close", path_, GetLastError());
  }

 private:
  HANDLE h_;
  std::string path_;
};

std::unique_ptr<WritableFile> Open(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(FileName(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot open", path, GetLastError());
  return std::make_unique<HandleFile>(h, path);
}

// Whether a file is gone (or can go) without trying: true when nothing is
// there, false for a folder or a path that cannot be looked at; nullopt
// when a file stands there and the caller is to try.
std::optional<bool> RemovalSettled(const std::wstring& w) {
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) return false;
  return std::nullopt;
}

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(FileName(path).c_str());
}

}  // namespace

bool Win32FileSystem::FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::DirectoryExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  // Folder by folder from the first that is missing, each by its own long
  // name where the path needs one; a drive or share root is never made.
  std::string parent = path;
  while (!parent.empty() && (parent.back() == '\\' || parent.back() == '/')) parent.pop_back();
  const std::size_t cut = parent.find_last_of("/\\");
  if (parent.empty() || parent.back() == ':') return false;
  if (cut != std::string::npos && cut > 0 && !ForceDirectories(parent.substr(0, cut))) {
    return false;
  }
  CreateDirectoryW(FileName(parent).c_str(), nullptr);
  return DirectoryExists(path);
}

bool Win32FileSystem::RemoveFile(const std::string& path) {
  const std::wstring w = FileName(path);
  if (const auto settled = RemovalSettled(w)) return *settled;
  SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(w.c_str());
  return GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::CopyFileNoOverwrite(const std::string& from, const std::string& to) {
  if (!FileExists(from)) return false;
  return CopyFileW(FileName(from).c_str(), FileName(to).c_str(), TRUE) != 0;
}

std::optional<std::uint64_t> Win32FileSystem::FreeSpace(const std::string& path) {
  // GetDiskFreeSpaceExW takes a folder, and a share's root only with its
  // backslash: a database's own path fails, and the plan said "unknown".
  std::wstring folder = FileName(path);
  const DWORD a = GetFileAttributesW(folder.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
    const std::size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return std::nullopt;
    folder.resize(cut);
  }
  if (folder.empty()) return std::nullopt;
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

namespace {

// How the event log is opened, and how its check opens it: a reparse point
// (a link) is opened as itself, never followed, and refused; so is
// anything that is no file on a disk (a pipe, a device), and a folder.
HANDLE OpenForAppend(const std::string& path, DWORD disposition) {
  HANDLE h =
      CreateFileW(FileName(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail("cannot open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  const bool read = disk && GetFileInformationByHandle(h, &info);
  if (!read ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    throw FileError("cannot open " + path + ": " +
                    (read && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                         ? "it is a symbolic link"
                         : "it is not a regular file"));
  }
  return h;
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? "." : path.substr(0, cut + 1);
}

}  // namespace

std::unique_ptr<WritableFile> Win32FileSystem::AppendFile(const std::string& path) {
  return std::make_unique<HandleFile>(OpenForAppend(path, OPEN_ALWAYS), path);
}

std::optional<std::string> Win32FileSystem::WhyNotWritable(const std::string& path,
                                                           WriteKind kind) {
  std::string folder = path;
  if (kind != WriteKind::Folder) {
    const DWORD a = Attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES) {
      try {
        if (kind == WriteKind::Append) {
          CloseHandle(OpenForAppend(path, OPEN_EXISTING));
        } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
          return "cannot replace " + path + ": it is a folder";
        }
      } catch (const FileError& e) {
        return e.what();
      }
    }
    folder = FolderOf(path);
  }
  while (!DirectoryExists(folder)) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    const std::size_t cut = folder.find_last_of("/\\");
    if (cut == std::string::npos) return "cannot write " + path + ": no folder";
    folder.resize(cut + 1);
  }
  // Windows keeps no write permission of a folder that could be read: a
  // file that goes as it is closed is the test.
  const std::string probe =
      folder + "~upgrade_7_12_h." + std::to_string(GetCurrentProcessId()) + ".tmp";
  HANDLE h = CreateFileW(FileName(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return "cannot write in " + folder + ": " + win32::ErrorText(GetLastError());
  }
  CloseHandle(h);
  return std::nullopt;
}

std::unique_ptr<WritableFile> Win32FileSystem::CreateNewFile(const std::string& path) {
  return Open(path, FILE_APPEND_DATA, CREATE_NEW);
}

bool Win32FileSystem::CanRemoveFile(const std::string& path) {
  const std::wstring w = FileName(path);
  if (const auto settled = RemovalSettled(w)) return *settled;
  // A running program can be renamed but not opened for deletion without
  // sharing: that is the test that tells a busy program.
  HANDLE h = CreateFileW(w.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

namespace {

// The new file is written beside the old one under a short unique name of
// its own (a name as long as the folder allows would leave no room for a
// suffix), created exclusively; Commit renames it over the old one in one
// step, so that a program is at its path at every instant: the old one until
// the rename, the new one after it. A program that runs or is held open
// cannot be replaced so: the rename fails and the old one stays whole.
class Win32AtomicFile : public AtomicFile {
 public:
  explicit Win32AtomicFile(std::string path) : path_(std::move(path)) {
    if (DWORD a = Attributes(path_);
        a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail("cannot replace", path_, ERROR_DIRECTORY);
    }
    const std::size_t cut = path_.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? "" : path_.substr(0, cut + 1);
    for (unsigned attempt = 0; attempt < 100 && h_ == INVALID_HANDLE_VALUE; ++attempt) {
      temp_ = folder + fmt::format("~tb{:x}-{:x}.tmp", GetCurrentProcessId(),
                                   (GetTickCount64() + attempt) & 0xFFFFFF);
      h_ = CreateFileW(FileName(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
        Fail("cannot write", path_, GetLastError());
      }
    }
    if (h_ == INVALID_HANDLE_VALUE) Fail("cannot write", path_, ERROR_FILE_EXISTS);
  }
  ~Win32AtomicFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    if (!committed_) DeleteFileW(FileName(temp_).c_str());
  }

  void Append(const void* data, std::size_t size) override { WriteAll(h_, data, size, temp_); }

  void Commit() override {
    if (!FlushFileBuffers(h_)) Fail("cannot flush", temp_, GetLastError());
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) Fail("cannot close", temp_, GetLastError());
    const std::wstring target = FileName(path_);
    // A read-only program would refuse the rename over it; its flag is put
    // back when the rename fails.
    const DWORD old = GetFileAttributesW(target.c_str());
    const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(target.c_str(), old & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!MoveFileExW(FileName(temp_).c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD err = GetLastError();
      if (readOnly) SetFileAttributesW(target.c_str(), old);
      Fail("cannot replace", path_, err);
    }
    committed_ = true;
  }

 private:
  std::string path_, temp_;
  HANDLE h_ = INVALID_HANDLE_VALUE;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<AtomicFile> Win32FileSystem::CreateAtomic(const std::string& path) {
  return CreateAtomicFile(path);
}

void Win32FileSystem::PutFileInPlace(const std::string& from, const std::string& to) {
  const DWORD attributes = GetFileAttributesW(FileName(to).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    Fail("cannot replace", to, ERROR_INVALID_PARAMETER);
  }
  // The file put in place keeps its own security, inherited from the same
  // folder as the one it replaces.
  if (!MoveFileExW(FileName(from).c_str(), FileName(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail("cannot replace", to, GetLastError());
  }
}

std::unique_ptr<AtomicFile> CreateAtomicFile(const std::string& path) {
  return std::make_unique<Win32AtomicFile>(path);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize) {
  HANDLE h = CreateFileW(FileName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    Fail("cannot open", path, err);
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw FileError("cannot read " + path + ": not a regular file");
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size) && static_cast<unsigned long long>(size.QuadPart) > maxSize) {
    CloseHandle(h);
    throw FileError("cannot read " + path + ": larger than " + std::to_string(maxSize) + " bytes");
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      Fail("cannot read", path, err);
    }
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > maxSize) {
      CloseHandle(h);
      throw FileError("cannot read " + path + ": larger than " + std::to_string(maxSize) +
                      " bytes");
    }
  }
  CloseHandle(h);
  return text;
}

}  // namespace tb::platform
