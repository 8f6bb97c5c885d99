// What reaches the disk before a program file or a registry file replaces the
// old one. The calls that make it durable are watched on their way to the C
// library (this test program defines fsync and renameat, and passes each on
// to the real one), so the order is that of the real system calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/file_registry.h"
#include "platform/posix/posix_file_system.h"
#include "support/test_env.h"

namespace {

bool watching = false;
std::vector<std::string> calls;

// "folder", or the name of the file open as fd.
std::string NameOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return "folder";
  std::string path(PATH_MAX, '\0');
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path.data(), path.size());
  path.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

// A temporary file's name reads as "<name>.tmp" whatever its unique part.
std::string Plain(std::string name) {
  if (name.size() > 11 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
    name.erase(name.size() - 11, 7);
  }
  return name;
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (watching) calls.push_back("fsync " + Plain(NameOf(fd)));
  return real(fd);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto real =
      reinterpret_cast<int (*)(int, const char*, int, const char*)>(dlsym(RTLD_NEXT, "renameat"));
  if (watching) calls.push_back("rename " + Plain(from) + " " + to);
  return real(fromDir, from, toDir, to);
}

namespace tb::platform {
namespace {

class Durability : public ::testing::Test {
 protected:
  void Watch() {
    calls.clear();
    watching = true;
  }
  ~Durability() override { watching = false; }
  test::TestEnv t;
};

TEST_F(Durability, DataIsFlushedThenRenamedThenTheFolderIsFlushed) {
  PosixFileSystem fs;
  t.WriteFile(t.Path("prog/tb700_h.exe"), "old");
  Watch();
  auto program = fs.CreateAtomic(t.Path("prog/tb700_h.exe"));
  program->Append("new", 3);
  program->Commit();
  t.Registry->WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 1);
  watching = false;

  EXPECT_EQ(calls,
            (std::vector<std::string>{"fsync tb700_h.exe.tmp", "rename tb700_h.exe.tmp tb700_h.exe",
                                      "fsync folder", "fsync user.reg.tmp",
                                      "rename user.reg.tmp user.reg", "fsync folder"}));
}

}  // namespace
}  // namespace tb::platform
