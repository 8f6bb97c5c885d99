/*
 * Implements the test doubles declared with these classes: each records what it was asked and
 * answers from fields the test sets. FakeClock moves its own `now` forward only by Sleep, never by
 * Wait. FaultyFileSystem wraps another file system and shares one write budget across every file
 * it opens, through the private Spend its file wrappers call. FakeFileLocks keeps locks in its
 * `holders` map, and a lock frees its path when the returned handle is destroyed.
 */
#include "platform/fakes/fakes.h"

#include <chrono>
#include <filesystem>

namespace tb::platform {

// Only whole seconds reach `now`; the rest waits in carryMs_. Example: Sleep(700) leaves `now`
// unchanged with 700 carried, then Sleep(500) makes 1200, adds one second and keeps 200.
void FakeClock::Sleep(std::chrono::milliseconds ms) {
  sleeps.push_back(ms);
  carryMs_ += ms.count();
  const std::int64_t wholeSeconds = carryMs_ / 1000;
  carryMs_ %= 1000;
  if (wholeSeconds == 0) return;
  // Calendar arithmetic of the standard library: the same on every system
  // (Windows has no timegm).
  using namespace std::chrono;
  // Seconds past 59 roll into minutes, hours and the date through floor<days>. Example: 23:59:59
  // on 31 December plus 1 s gives 1 January of the next year at 00:00:00.
  const sys_days day = year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)},
                                      std::chrono::day{static_cast<unsigned>(now.day)}};
  const sys_seconds t =
      day + hours{now.hour} + minutes{now.minute} + std::chrono::seconds{now.second + wholeSeconds};
  const sys_days newDay = floor<days>(t);
  const year_month_day ymd{newDay};
  const hh_mm_ss<std::chrono::seconds> time{t - newDay};
  now = {static_cast<int>(ymd.year()),
         static_cast<int>(static_cast<unsigned>(ymd.month())),
         static_cast<int>(static_cast<unsigned>(ymd.day())),
         static_cast<int>(time.hours().count()),
         static_cast<int>(time.minutes().count()),
         static_cast<int>(time.seconds().count())};
}

// Counts only Sleep calls; Wait records into `waits` and is not included.
std::chrono::milliseconds FakeClock::TotalSlept() const {
  std::chrono::milliseconds total{0};
  for (auto s : sleeps) total += s;
  return total;
}

// The question is recorded even when the empty queue answers Yes, so tests can count every
// question asked.
bool FakeUi::AskYesNo(std::string_view text, std::string_view caption) {
  questions.push_back({std::string(text), std::string(caption)});
  if (answers.empty()) return true;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

// Every service asked is recorded, whether the answer comes from the queue or from `otherwise`.
int FakeServiceManager::GetServiceState(std::string_view, std::string_view service) {
  asked.emplace_back(service);
  if (answers.empty()) return otherwise;
  int a = answers.front();
  answers.pop_front();
  return a;
}

// The request is recorded even for a window that stays open.
void FakeWindowSystem::CloseWindow(std::uint32_t id) {
  closeRequests.push_back(id);
  if (!closesWhenAsked.count(id)) return;
  std::erase_if(windows, [id](const TopWindow& w) { return w.id == id; });
}

std::uint32_t FakeWindowSystem::Add(std::string title, std::string className, std::uint32_t owner) {
  // New ids start at 0x100 and go one above the highest id present. Example: with 0x100 and 0x101
  // present the next is 0x102; if 0x102 is then closed, the next Add gives 0x102 again.
  std::uint32_t id = 0x100;
  for (const TopWindow& w : windows) id = std::max(id, w.id + 1);
  windows.push_back({id, owner, std::move(title), std::move(className)});
  return id;
}

bool FakeProcessLauncher::Start(const std::string& program, const std::vector<std::string>& args) {
  started.push_back({program, args});
  return succeed;
}

template <class Write>
void FaultyFileSystem::Spend(const void* data, std::size_t size, Write&& write) {
  // A write larger than the remaining budget stores the part that fits, leaves the budget at zero
  // and throws. Example: budget 10 and a write of 25 passes 10 bytes and then throws.
  if (writeBudget_ && size > *writeBudget_) {
    const std::size_t fits = *writeBudget_;
    if (fits > 0) write(data, fits);
    *writeBudget_ = 0;
    throw FileError("disk full");
  }
  write(data, size);
  if (writeBudget_) *writeBudget_ -= size;
}

class BudgetFile : public WritableFile {
 public:
  BudgetFile(std::unique_ptr<WritableFile> target, FaultyFileSystem& owner)
      : target_(std::move(target)), owner_(owner) {}
  void Append(const void* data, std::size_t size) override {
    owner_.Spend(data, size, [&](const void* d, std::size_t n) { target_->Append(d, n); });
  }
  void Close() override { target_->Close(); }

 private:
  std::unique_ptr<WritableFile> target_;
  FaultyFileSystem& owner_;
};

class BudgetAtomicFile : public AtomicFile {
 public:
  BudgetAtomicFile(std::unique_ptr<AtomicFile> target, FaultyFileSystem& owner, std::string path)
      : target_(std::move(target)), owner_(owner), path_(std::move(path)) {}
  void Append(const void* data, std::size_t size) override {
    owner_.Spend(data, size, [&](const void* d, std::size_t n) { target_->Append(d, n); });
  }
  void Commit() override {
    // The refusal comes before the wrapped commit, so the destination keeps its old content.
    if (owner_.failCommit_.count(path_)) throw FileError("cannot replace " + path_ + ": refused");
    target_->Commit();
  }

 private:
  std::unique_ptr<AtomicFile> target_;
  FaultyFileSystem& owner_;
  std::string path_;
};

bool FaultyFileSystem::RemoveFile(const std::string& path) {
  // A busy file is never removed; this reports success only when the file is already gone.
  if (busy_.count(path)) return !target_.FileExists(path);
  return target_.RemoveFile(path);
}

bool FaultyFileSystem::CanRemoveFile(const std::string& path) {
  if (busy_.count(path)) return !target_.FileExists(path);
  // A folder that takes no change lets no file of it go either.
  if (ReadOnlyAt(path) && target_.FileExists(path)) return false;
  return target_.CanRemoveFile(path);
}

bool FaultyFileSystem::CopyFileNoOverwrite(const std::string& from, const std::string& to) {
  // The whole source size is charged before copying. A copy that does not fit zeroes the budget
  // and copies nothing.
  if (writeBudget_) {
    // A copy that does not fit fails whole, as the real one removes its part.
    std::error_code ec;
    // UTF-8, as every path of the program (a narrow path is not on Windows).
    auto size = std::filesystem::file_size(std::u8string(from.begin(), from.end()), ec);
    if (ec || size > *writeBudget_) {
      *writeBudget_ = 0;
      return false;
    }
    *writeBudget_ -= size;
  }
  return target_.CopyFileNoOverwrite(from, to);
}

std::optional<std::string> FaultyFileSystem::ReadOnlyAt(const std::string& path) const {
  // The test is a plain string prefix, and the first matching folder in set order is returned.
  for (const std::string& folder : readOnly_)
    if (path.rfind(folder, 0) == 0) return folder;
  return std::nullopt;
}

void FaultyFileSystem::Refuse(const std::string& path) {
  throw FileError("cannot create " + path + ": Permission denied");
}

std::optional<std::string> FaultyFileSystem::WhyNotWritable(const std::string& path,
                                                            WriteKind kind) {
  const auto folder = ReadOnlyAt(path);
  // Appending to a file that already exists in a read-only folder is left to the wrapped system;
  // any other write gets the refusal naming the folder.
  if (!folder || (kind == WriteKind::Append && target_.FileExists(path)))
    return target_.WhyNotWritable(path, kind);
  return "cannot write in " + *folder + ": Permission denied";
}

std::unique_ptr<WritableFile> FaultyFileSystem::AppendFile(const std::string& path) {
  // Appending is refused only when it would create the file.
  if (ReadOnlyAt(path) && !target_.FileExists(path)) Refuse(path);
  return std::make_unique<BudgetFile>(target_.AppendFile(path), *this);
}

std::unique_ptr<WritableFile> FaultyFileSystem::CreateNewFile(const std::string& path) {
  if (ReadOnlyAt(path)) Refuse(path);
  return std::make_unique<BudgetFile>(target_.CreateNewFile(path), *this);
}

void FaultyFileSystem::PutFileInPlace(const std::string& from, const std::string& to) {
  // Checked before the wrapped move, so nothing is replaced.
  if (failCommit_.count(to)) throw FileError("cannot replace " + to + ": refused");
  target_.PutFileInPlace(from, to);
}

std::unique_ptr<AtomicFile> FaultyFileSystem::CreateAtomic(const std::string& path) {
  if (ReadOnlyAt(path)) Refuse(path);
  return std::make_unique<BudgetAtomicFile>(target_.CreateAtomic(path), *this, path);
}

namespace {

class FakeHeldLock : public HeldLock {
 public:
  FakeHeldLock(FakeFileLocks& locks, std::string path) : locks_(locks), path_(std::move(path)) {}
  // Erasing the entry lets a later TryLock on the same path succeed.
  ~FakeHeldLock() override { locks_.holders.erase(path_); }
  FakeHeldLock(const FakeHeldLock&) = delete;
  FakeHeldLock& operator=(const FakeHeldLock&) = delete;

 private:
  FakeFileLocks& locks_;
  std::string path_;
};

}  // namespace

// The checks run in a fixed order: `denied`, then `failure`, then an existing holder. A held path
// reports its holder through `holder` and returns null without adding to `taken`.
std::unique_ptr<HeldLock> FakeFileLocks::TryLock(const std::string& path, LockHolder& holder) {
  if (denied) throw LockFileDenied("access denied: " + path);
  if (!failure.empty()) throw FileError(failure + ": " + path);
  if (const auto it = holders.find(path); it != holders.end()) {
    holder = it->second;
    return nullptr;
  }
  holders[path] = LockHolder{"this computer", "this process"};
  taken.push_back(path);
  return std::make_unique<FakeHeldLock>(*this, path);
}

}  // namespace tb::platform
