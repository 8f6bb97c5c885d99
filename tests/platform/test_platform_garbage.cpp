// Files of any content must neither crash the readers nor make them write.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/file_registry.h"
#include "platform/version_info.h"
#include "support/test_env.h"

namespace tb::platform {
namespace {

std::string Garbage(std::mt19937& rng, std::size_t size) {
  // Bytes with a bias to the characters the formats care about.
  static constexpr std::string_view kSpecial = "[]\"\\=:@\r\n dwordhex";
  std::string s;
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  for (std::size_t i = 0; i < size; ++i) {
    s.push_back(pick(rng) == 0 ? static_cast<char>(byte(rng))
                               : kSpecial[static_cast<std::size_t>(byte(rng)) % kSpecial.size()]);
  }
  return s;
}

TEST(Garbage, RegistryAndVersionReadersSurviveAnyBytes) {
  test::TestEnv t;
  std::mt19937 rng(20241225);
  const std::string machine = t.Registry->FileOf(Hive::LocalMachine);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = Garbage(rng, 1 + round * 7);
    t.WriteFile(machine, "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n" + bytes);
    t.Registry->KeyExists(Hive::LocalMachine, "K");
    t.Registry->ReadValue(Hive::LocalMachine, "K", "DirBase");
    t.WriteFile(t.Path("f.exe"), bytes);
    ReadFileVersion(t.Path("f.exe"));
  }
  std::filesystem::remove(machine);
  // The readers left the folder as it was: the two files written here and the registry folder.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::recursive_directory_iterator(t.Dir())) {
    names.push_back(std::filesystem::relative(e.path(), t.Dir()).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f.exe", "registry"}));
}

// Any lines after the editor's header: the value written reads back. Without
// the header the file is no registry file and stays as it was.
TEST(Garbage, AValueWrittenIntoAnyUserFileReadsBack) {
  test::TestEnv t;
  std::mt19937 rng(7);
  const std::string user = t.Registry->FileOf(Hive::CurrentUser);
  for (int round = 0; round < 100; ++round) {
    const std::string bytes = Garbage(rng, 1 + round * 11);
    t.WriteFile(user, "Windows Registry Editor Version 5.00\n" + bytes);
    t.Registry->WriteDword(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build", 5);
    EXPECT_EQ(t.Registry->ReadValue(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "Build"),
              RegValue{5u})
        << round;

    const std::string headless = "x" + bytes;
    t.WriteFile(user, headless);
    EXPECT_THROW(t.Registry->WriteDword(Hive::CurrentUser, "K", "Build", 5), RegistryError);
    EXPECT_EQ(test::TestEnv::ReadFile(user), headless) << round;
  }
}

}  // namespace
}  // namespace tb::platform
