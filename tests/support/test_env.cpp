#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "installation/catalogue.h"
#include "installation/install_settings.h"
#include "platform/text.h"

namespace tb::test {

ScopedTestPayload::ScopedTestPayload(std::string_view type, std::string_view name,
                                     std::optional<std::string> bytes)
    : key_(platform::FoldCase(type), platform::FoldCase(name)) {
  env().TestPayloads[key_] = std::move(bytes);
}

ScopedTestPayload::~ScopedTestPayload() {
  env().TestPayloads.erase(key_);
}

TestEnv::TestEnv() {
  std::string base = testing::TempDir();
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::string pattern = base + "tb-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  dir_ = pattern + "/";
  std::filesystem::create_directories(dir_ + "registry");
  Registry.emplace(dir_ + "registry/machine.reg", dir_ + "registry/user.reg");

  if (const char* saved = std::getenv("TAMBRIS_REGISTRY_DIR")) savedRegistryDir_ = saved;
  setenv("TAMBRIS_REGISTRY_DIR", (dir_ + "registry").c_str(), 1);

  Env e;
  e.InstallationNumber = 7;
  e.ProgramPath = dir_ + "bin/upgrade_7_12_h";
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
  scope_.emplace(std::move(e));
}

TestEnv::~TestEnv() {
  scope_.reset();
  if (savedRegistryDir_) {
    setenv("TAMBRIS_REGISTRY_DIR", savedRegistryDir_->c_str(), 1);
  } else {
    unsetenv("TAMBRIS_REGISTRY_DIR");
  }
  std::error_code ec;
  // Files made read-only by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(dir_, ec);
}

void TestEnv::WriteFile(const std::string& path, std::string_view content) const {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string TestEnv::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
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
  std::filesystem::create_directories(dir_ + "prog");
  std::filesystem::create_directories(dir_ + "data");
  WriteMachineReg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\n\"DirProgram\"=" +
                  platform::RegQuote(dir_ + "prog") + "\n\"DirBase\"=" +
                  platform::RegQuote(dir_ + "data/") + "\n\"typeInstall\"=\"h\"\n");
  env().Setting.StartYear = static_cast<std::uint16_t>(Clock.Now().year);
  if (!ReadInstallRegistry(kVariant)) return false;
  if (!Files.ForceDirectories(env().Setting.Dir.DirInfo)) return false;
  return BuildCatalogue();
}

std::vector<int> LoggedCodes() {
  std::vector<int> codes;
  const std::string& file = env().Setting.File.LogFile;
  if (!std::filesystem::exists(file)) return codes;
  const std::string log = TestEnv::ReadFile(file);
  static const std::regex code(R"(: \*(\d+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator();
       ++it) {
    codes.push_back(std::stoi((*it)[1]));
  }
  return codes;
}

}  // namespace tb::test
