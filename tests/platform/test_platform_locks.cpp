// The run lock on this system: exclusive between any two holders (also two
// in one process), released by the system when its holder is killed, and
// never a way to write into a file that is not its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/posix/posix_file_locks.h"
#include "support/test_env.h"

namespace tb::platform {
namespace {

namespace fs = std::filesystem;

std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

TEST(PosixFileLocks, OneHolderAtATimeAndTheRefusedOneLearnsWho) {
  test::TestEnv t;
  PosixFileLocks locks;
  const std::string path = t.Path("data/upgrade.lock");
  fs::create_directories(t.Path("data"));
  LockHolder holder;
  auto first = locks.TryLock(path, holder);
  ASSERT_TRUE(first);
  EXPECT_EQ(test::TestEnv::ReadFile(path), HostName() + "\n" + std::to_string(getpid()) + "\n");
  // Any account that runs the updater later must be able to lock it too.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  EXPECT_FALSE(locks.TryLock(path, holder));
  EXPECT_EQ(holder.computer, HostName());
  EXPECT_EQ(holder.process, std::to_string(getpid()));
  first.reset();
  EXPECT_TRUE(locks.TryLock(path, holder));
  EXPECT_TRUE(fs::exists(path));
}

// Also as the plan looks at it: who holds it is seen without taking it,
// making the file or writing to it.
TEST(PosixFileLocks, AKilledHolderLeavesTheLockFree) {
  test::TestEnv t;
  const std::string path = t.Path("upgrade.lock");
  EXPECT_FALSE(PosixFileLocks().HeldBy(path));
  EXPECT_FALSE(fs::exists(path));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixFileLocks locks;
    LockHolder holder;
    auto held = locks.TryLock(path, holder);
    const char byte = held ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  PosixFileLocks locks;
  const std::string written = test::TestEnv::ReadFile(path);
  const auto seen = locks.HeldBy(path);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->process, std::to_string(child));
  EXPECT_EQ(test::TestEnv::ReadFile(path), written);
  LockHolder holder;
  EXPECT_FALSE(locks.TryLock(path, holder));
  EXPECT_EQ(holder.process, std::to_string(child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(locks.HeldBy(path));
  EXPECT_TRUE(locks.TryLock(path, holder));
  close(ready[0]);
  close(ready[1]);
}

// What stands at the lock file's place and is not a lock file of ours is
// refused, and what it holds stays as it was.
TEST(PosixFileLocks, WhatIsNoLockFileOfItsOwnIsRefusedAndLeftAsItWas) {
  test::TestEnv t;
  PosixFileLocks locks;
  const std::string precious = t.Path("precious.fdb");
  const std::string content = "a user's data";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> place;
  };
  const Case cases[] = {
      {"symbolic link", [&](const std::string& at) { fs::create_symlink(precious, at); }},
      {"hard link", [&](const std::string& at) { fs::create_hard_link(precious, at); }},
      {"folder", [&](const std::string& at) { fs::create_directory(at); }},
      {"large file", [&](const std::string& at) { t.WriteFile(at, std::string(5000, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.WriteFile(precious, content);
    const std::string path = t.Path(std::string("lock-") + c.name);
    c.place(path);
    LockHolder holder;
    EXPECT_THROW(locks.TryLock(path, holder), FileError);
    EXPECT_THROW(locks.HeldBy(path), FileError);
    EXPECT_EQ(test::TestEnv::ReadFile(precious), content);
  }
}

}  // namespace
}  // namespace tb::platform
