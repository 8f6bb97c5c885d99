#include "platform/win32/win32_file_system.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

using win32::Wide;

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
  HANDLE h = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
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
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(Wide(path).c_str());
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
  std::error_code ec;
  // From the wide form: a path made from a narrow string would be read in
  // the ANSI code page, not as UTF-8.
  std::filesystem::create_directories(std::filesystem::path(Wide(path)), ec);
  return DirectoryExists(path);
}

bool Win32FileSystem::RemoveFile(const std::string& path) {
  const std::wstring w = Wide(path);
  if (const auto settled = RemovalSettled(w)) return *settled;
  SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(w.c_str());
  return GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool Win32FileSystem::CopyFileNoOverwrite(const std::string& from, const std::string& to) {
  if (!FileExists(from)) return false;
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), TRUE) != 0;
}

std::optional<std::uint64_t> Win32FileSystem::FreeSpace(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Wide(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

namespace {

// How the event log is opened, and how its check opens it: a reparse point
// (a link) is opened as itself, never followed, and refused; so is
// anything that is no file on a disk (a pipe, a device), and a folder.
HANDLE OpenForAppend(const std::string& path, DWORD disposition) {
  HANDLE h =
      CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, disposition,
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
  HANDLE h = CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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
  const std::wstring w = Wide(path);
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

// The new file is written beside the old one under a unique name, created
// exclusively; Commit moves the old one aside, renames the new one into its
// place and only then deletes the old one, so that at no moment is there no
// program at the destination, and a failure puts the old one back.
class Win32AtomicFile : public AtomicFile {
 public:
  explicit Win32AtomicFile(std::string path) : path_(std::move(path)) {
    if (DWORD a = Attributes(path_);
        a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
      Fail("cannot replace", path_, ERROR_DIRECTORY);
    }
    for (int attempt = 0; attempt < 100 && h_ == INVALID_HANDLE_VALUE; ++attempt) {
      temp_ = path_ + "." + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(GetTickCount64() % 1000000 + attempt) + ".tmp";
      h_ = CreateFileW(Wide(temp_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
        Fail("cannot create", temp_, GetLastError());
      }
    }
    if (h_ == INVALID_HANDLE_VALUE) Fail("cannot create", temp_, ERROR_FILE_EXISTS);
  }
  ~Win32AtomicFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    if (!committed_) DeleteFileW(Wide(temp_).c_str());
  }

  void Append(const void* data, std::size_t size) override { WriteAll(h_, data, size, temp_); }

  void Commit() override {
    if (!FlushFileBuffers(h_)) Fail("cannot flush", temp_, GetLastError());
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) Fail("cannot close", temp_, GetLastError());
    const std::wstring target = Wide(path_);
    const std::wstring aside = Wide(path_ + ".old.tmp");
    bool movedAside = false;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(aside.c_str());
      if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        Fail("cannot move aside", path_, GetLastError());
      }
      movedAside = true;
    }
    if (!MoveFileExW(Wide(temp_).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD err = GetLastError();
      if (movedAside) MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
      Fail("cannot replace", path_, err);
    }
    committed_ = true;
    // The old program may still run from its moved file: it goes when it can.
    if (movedAside && !DeleteFileW(aside.c_str())) {
      MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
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
  const DWORD attributes = GetFileAttributesW(Wide(to).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    Fail("cannot replace", to, ERROR_INVALID_PARAMETER);
  }
  // The file put in place keeps its own security, inherited from the same
  // folder as the one it replaces.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail("cannot replace", to, GetLastError());
  }
}

std::unique_ptr<AtomicFile> CreateAtomicFile(const std::string& path) {
  return std::make_unique<Win32AtomicFile>(path);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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
