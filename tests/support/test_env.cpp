/*
 * Gives each test a private temporary folder, real file and registry access inside it, fake
 * platform services and a swapped-in env(), all undone when the TestEnv is destroyed. The
 * constructor makes the folder, points the file registry and TAMBRIS_REGISTRY_DIR at its registry
 * subfolder and installs the ScopedEnv last; the destructor undoes these in reverse and then
 * deletes the folder. InstallSuite runs the updater's own start-up steps on top, and free helpers
 * convert paths, set environment variables and read event codes from the log.
 */
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "installation/catalogue.h"
#include "installation/install_settings.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tb::test {

ScopedTestPayload::ScopedTestPayload(std::string_view type, std::string_view name,
                                     std::optional<std::string> bytes)
    : key_(platform::FoldCase(type), platform::FoldCase(name)) {
  // Both key parts are case-folded, so names differing only in letter case reach the same entry;
  // an entry already there for the key is overwritten.
  env().TestPayloads[key_] = std::move(bytes);
}

ScopedTestPayload::~ScopedTestPayload() {
  // The entry is erased outright; a payload that existed before construction is not put back.
  env().TestPayloads.erase(key_);
}

namespace {

// The system's temporary folder in UTF-8 (a user's folder may be Cyrillic).
std::string TemporaryBase() {
#ifdef _WIN32
  // u8string yields UTF-8 bytes on Windows, where the narrow form would be in the ANSI code page.
  const std::u8string base = std::filesystem::temp_directory_path().u8string();
  return platform::WithSeparator(std::string(base.begin(), base.end()));
#else
  return platform::WithSeparator(testing::TempDir());
#endif
}

// A new folder of this test's own, for this user alone.
std::string MakeTemporaryFolder() {
  const std::string base = TemporaryBase();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A random number below one billion names the folder; create_directory fails on a taken name,
    // and after 100 failures the function throws.
    const std::string dir = base + "tb-test-" + std::to_string(random() % 1000000000);
    std::error_code ec;
    if (std::filesystem::create_directory(Fs(dir), ec)) {
      // Replacing the permissions with owner_all leaves group and others without access.
      std::filesystem::permissions(Fs(dir), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      return platform::WithSeparator(dir);
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base);
}

}  // namespace

std::filesystem::path Fs(std::string_view utf8) {
  // Going through std::u8string makes the bytes read as UTF-8 on every platform.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Native(std::string_view path) {
  return platform::InFolder("", path);
}

void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

TestEnv::TestEnv() : dir_(MakeTemporaryFolder()) {
  // The registry folder must exist before the FileRegistry is placed over its files.
  std::filesystem::create_directories(Fs(Path("registry")));
  Registry.emplace(Path("registry/machine.reg"), Path("registry/user.reg"));

  // The previous value, or nullopt when unset, is kept so the destructor can restore or remove it.
  if (const char* saved = std::getenv("TAMBRIS_REGISTRY_DIR")) savedRegistryDir_ = saved;
  SetEnvironmentVariable("TAMBRIS_REGISTRY_DIR", Path("registry"));

  Env e;
  e.InstallationNumber = 7;
  e.ProgramPath = Path("bin/upgrade_7_12_h");
  e.Registry = &*Registry;
  e.Services = &Services;
  e.Windows = &Windows;
  e.Files = &Files;
  e.Clock = &Clock;
  e.Processes = &Processes;
  e.Locks = &Locks;
  e.Ui = &Ui;
  // The backup before the chain is the acceptance tests' subject, on the real
  // program; runs in a test's process leave it out, as --no-backup does.
  e.NoBackup = true;
  // The ScopedEnv is installed last, once every fake it points at is ready.
  scope_.emplace(std::move(e));
}

TestEnv::~TestEnv() {
  // env() is restored first, before the folder it refers to disappears.
  scope_.reset();
  SetEnvironmentVariable("TAMBRIS_REGISTRY_DIR", savedRegistryDir_);
  std::error_code ec;
  // Files made read-only by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(Fs(dir_), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Owner rights are added to each entry so read-only files or folders cannot make remove_all
    // fail; errors end the walk quietly.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(Fs(dir_), ec);
}

std::string TestEnv::Path(std::string_view relative) const {
  return platform::InFolder(dir_, relative);
}

void TestEnv::WriteFile(const std::string& path, std::string_view content) const {
  const std::filesystem::path p = Fs(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string TestEnv::ReadFile(const std::string& path) {
  std::ifstream in(Fs(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TestEnv::WriteMachineReg(std::string_view body) const {
  WriteFile(Registry->FileOf(platform::Hive::LocalMachine),
            "Windows Registry Editor Version 5.00\n\n" + std::string(body));
}

void TestEnv::WriteUserReg(std::string_view body) const {
  WriteFile(Registry->FileOf(platform::Hive::CurrentUser),
            "Windows Registry Editor Version 5.00\n\n" + std::string(body));
}

bool TestEnv::InstallSuite() {
  std::filesystem::create_directories(Fs(Path("prog")));
  std::filesystem::create_directories(Fs(Path("data")));
  WriteMachineReg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\n\"DirProgram\"=" +
                  platform::RegQuote(Path("prog")) + "\n\"DirBase\"=" +
                  platform::RegQuote(Path("data/")) + "\n\"typeInstall\"=\"h\"\n");
  // StartYear comes from the fake clock, so the log file name follows the test's date rather than
  // the machine's.
  env().Setting.StartYear = static_cast<std::uint16_t>(Clock.Now().year);
  // Order matters: the registry fills the folder settings, DirInfo is taken from them, and the
  // catalogue is built last.
  if (!ReadInstallRegistry(kVariant)) return false;
  if (!Files.ForceDirectories(env().Setting.Dir.DirInfo)) return false;
  return BuildCatalogue();
}

std::string WindowsPath(std::string_view path) {
  std::string w = "Z:" + std::string(path);
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

std::vector<int> LoggedCodes() {
  std::vector<int> codes;
  const std::string& file = env().Setting.File.LogFile;
  if (!std::filesystem::exists(Fs(file))) return codes;
  const std::string log = TestEnv::ReadFile(file);
  // Matches a colon, a blank, an asterisk and digits: a log text "...: *1203" yields 1203.
  static const std::regex code(R"(: \*(\d+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator();
       ++it) {
    codes.push_back(std::stoi((*it)[1]));
  }
  return codes;
}

}  // namespace tb::test
