// Stand-ins for the platform services in tests. Each records what the core
// asked of it and answers from a script the test sets up.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "platform/user_interface.h"
#include "platform/window_system.h"

namespace tb::platform {

// Records every requested pause and moves its own time forward by it.
class FakeClock : public Clock {
 public:
  void Sleep(std::chrono::milliseconds ms) override;
  LocalDateTime Now() override { return now; }
  // Waits are recorded apart from the pauses that let a window repaint.
  void Wait(std::chrono::milliseconds ms) override { waits.push_back(ms); }

  std::chrono::milliseconds TotalSlept() const;

  LocalDateTime now{2024, 12, 25, 14, 3, 7};
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> waits;

 private:
  std::int64_t carryMs_ = 0;  // the part of a second not yet added to now
};

// Records what the updater shows; answers questions from a queue (Yes when
// the queue is empty).
class FakeUi : public UserInterface {
 public:
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void ShowStepText(std::string_view text) override { stepText = text; }
  void AppendReportLine(std::string_view line) override { report.emplace_back(line); }
  void ShowProgress(int p, int m) override {
    progress = p;
    max = m;
    ++progressShows;
  }
  void SetBusy(bool b) override { busy = b; }
  void ProcessMessages() override { ++processed; }
  std::optional<ScreenSize> PrimaryScreen() override { return screen; }
  bool CtrlHeld() override { return ctrl; }

  std::vector<std::string> messages;
  struct Question {
    std::string text, caption;
  };
  std::vector<Question> questions;
  std::deque<bool> answers;
  std::string stepText;
  std::vector<std::string> report;
  int progress = 0, max = 0, progressShows = 0, processed = 0;
  bool busy = false;
  std::optional<ScreenSize> screen = ScreenSize{1280, 1024};
  bool ctrl = false;
};

// Answers service-state questions from a queue; `otherwise` when it is empty.
class FakeServiceManager : public ServiceManager {
 public:
  int GetServiceState(std::string_view machine, std::string_view service) override;

  std::deque<int> answers;
  int otherwise = 0;
  std::vector<std::string> asked;  // service names, one per question
};

// A list of top-level windows, topmost first. A window in `closesWhenAsked`
// disappears on CloseWindow; any other stays.
class FakeWindowSystem : public WindowSystem {
 public:
  std::vector<TopWindow> TopLevelWindows() override {
    ++walks;
    return windows;
  }
  void CloseWindow(std::uint32_t id) override;
  bool IsOwnWindow(std::uint32_t id) override { return own.count(id) != 0; }

  // Adds a window and returns its id.
  std::uint32_t Add(std::string title, std::string className = "TApplication",
                    std::uint32_t owner = 0);

  std::vector<TopWindow> windows;
  std::set<std::uint32_t> own;
  std::set<std::uint32_t> closesWhenAsked;
  std::vector<std::uint32_t> closeRequests;
  int walks = 0;
};

// Records the programs started instead of starting them.
class FakeProcessLauncher : public ProcessLauncher {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& args) override;

  struct Started {
    std::string program;
    std::vector<std::string> args;
  };
  std::vector<Started> started;
  bool succeed = true;
};

// Locks held in this object instead of the system; `holders` names who
// holds a path (set one to play another updater), `failure` makes TryLock
// throw FileError with that text, `denied` LockFileDenied.
class FakeFileLocks : public FileLocks {
 public:
  std::unique_ptr<HeldLock> TryLock(const std::string& path, LockHolder& holder) override;
  std::optional<LockHolder> HeldBy(const std::string& path) override {
    const auto it = holders.find(path);
    return it == holders.end() ? std::nullopt : std::optional<LockHolder>(it->second);
  }
  std::vector<FileUser> ProgramsUsing(const std::string& path) override {
    const auto it = users.find(path);
    return it == users.end() ? std::vector<FileUser>{} : it->second;
  }

  std::map<std::string, LockHolder> holders;
  std::map<std::string, std::vector<FileUser>> users;
  std::string failure;
  bool denied = false;             // TryLock throws LockFileDenied
  std::vector<std::string> taken;  // every path locked, in order
};

// Passes everything to another file system, except the faults it is told to
// inject: a file that cannot be removed ("busy"), a disk that fills up after a
// number of bytes written through any file, and a replacement that fails at
// its commit (the rename refused) for a given destination.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& target) : target_(target) {}

  // RemoveFile and CanRemoveFile fail for path while the file is there.
  void MakeBusy(const std::string& path) { busy_.insert(path); }
  void ClearBusy(const std::string& path) { busy_.erase(path); }
  // After `bytes` more bytes, writes fail with FileError ("disk full"); the
  // write that crosses the limit stores the part that still fits.
  void FailWritesAfter(std::size_t bytes) { writeBudget_ = bytes; }
  void HealDisk() { writeBudget_.reset(); }
  // Commit of a new content for path, or a PutFileInPlace onto it, throws
  // FileError before anything is replaced, as when the rename is refused.
  void FailCommitOf(const std::string& path) { failCommit_.insert(path); }
  // Nothing new can be made in folder or below it any more, as in a folder
  // this process may not write (a test run as root is not held by modes):
  // files already there can still be appended to.
  void MakeReadOnly(const std::string& folder) { readOnly_.insert(folder); }
  // FreeSpace answers `bytes` for every path (nullopt: "the system does not
  // say"); until then it asks the real file system.
  void SetFreeSpace(std::optional<std::uint64_t> bytes) { freeSpace_ = bytes; }

  bool FileExists(const std::string& path) override { return target_.FileExists(path); }
  bool DirectoryExists(const std::string& path) override { return target_.DirectoryExists(path); }
  bool ForceDirectories(const std::string& path) override {
    if (ReadOnlyAt(path)) return target_.DirectoryExists(path);
    return target_.ForceDirectories(path);
  }
  bool RemoveFile(const std::string& path) override;
  bool CanRemoveFile(const std::string& path) override;
  bool CopyFileNoOverwrite(const std::string& from, const std::string& to) override;
  std::unique_ptr<WritableFile> AppendFile(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::string& path) override;
  std::unique_ptr<AtomicFile> CreateAtomic(const std::string& path) override;
  std::optional<std::string> WhyNotWritable(const std::string& path, WriteKind kind) override;
  // Refused for a destination given to FailCommitOf, as its rename would be.
  void PutFileInPlace(const std::string& from, const std::string& to) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override {
    return freeSpace_ ? *freeSpace_ : target_.FreeSpace(path);
  }

 private:
  friend class BudgetFile;
  friend class BudgetAtomicFile;
  // Passes a write on within the budget; throws FileError past it.
  template <class Write>
  void Spend(const void* data, std::size_t size, Write&& write);

  // The read-only folder that holds path (or is path), when there is one.
  std::optional<std::string> ReadOnlyAt(const std::string& path) const;
  [[noreturn]] static void Refuse(const std::string& path);

  FileSystem& target_;
  std::set<std::string> busy_;
  std::set<std::string> readOnly_;
  std::set<std::string> failCommit_;
  std::optional<std::size_t> writeBudget_;
  std::optional<std::optional<std::uint64_t>> freeSpace_;
};

}  // namespace tb::platform
