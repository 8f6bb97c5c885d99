/*
 * Builds demo installations for tests by running scripts/demo once per option set into a template
 * folder, then copying that template and rewriting the paths its text files hold.
 * MakeDemoInstallation asks the process-wide Templates cache for a finished template, copies it
 * recursively and calls Relocate so the registry, INI and alias files name the copy. Templates
 * guards its memo with a mutex for threads and a flock file for other test processes. RunIsql
 * feeds SQL to isql-fb through a temporary script, IsqlLines squeezes the output into rows, and
 * IsqlValue demands exactly one.
 */
#include "demo_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace fs = std::filesystem;

namespace tb::test {
namespace {

// Each embedded single quote closes the quoted run, adds an escaped quote and reopens it, so it's
// becomes 'it'\''s' for bash.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    // Searching resumes just past the inserted text, so a replacement that contains the pattern is
    // never replaced again: "a" to "aa" in "a" gives "aa".
    text.replace(at, from.size(), to);
  }
  return text;
}

// How a string stands between the quotes of a .reg value.
std::string RegEscape(const std::string& s) {
  return ReplaceAll(ReplaceAll(s, "\\", "\\\\"), "\"", "\\\"");
}

// Runs a shell command; its exit code and everything it printed.
IsqlResult RunCommand(const std::string& command) {
  IsqlResult result;
  // Appending 2>&1 sends standard error into the same pipe, so Output holds both streams.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = pclose(pipe);
  // A failed pclose, or a command ended by a signal rather than a normal exit, is reported as exit
  // code -1.
  result.ExitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

// Points the text files of an installation (registry, INI files, alias
// file) that name folder `from` at folder `to`.
void Relocate(const fs::path& installation, const fs::path& from, const fs::path& to, int number) {
  const std::string f = from.string(), t = to.string();
  for (const std::string& name :
       {std::string("registry/machine.reg"), std::string("Program/tb.ini"),
        "Program/tb_" + std::to_string(number) + ".ini", std::string("Firebird/aliases.conf")}) {
    fs::path p = installation / name;
    bool reg = p.extension() == ".reg";
    // Inside a .reg value backslashes are doubled and quotes escaped, so the search and the
    // replacement text are escaped the same way before replacing.
    WriteWholeFile(p, ReplaceAll(ReadWholeFile(p), reg ? RegEscape(f) : f, reg ? RegEscape(t) : t));
  }
}

// For files still inside the folder they are moving from: a template is made in "X.building" and
// its text rewritten to "X" before the rename.
void Relocate(const fs::path& from, const fs::path& to, int number) {
  Relocate(from, from, to, number);
}

// What the maker is made of: a template made from other contents is not
// served again.
std::string MakerFingerprint() {
  // The hash covers the maker script and every schema file, each prefixed by its name and taken in
  // sorted path order, so directory listing order cannot change it.
  std::string all = ReadWholeFile(SourceDir() + "/scripts/demo");
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(SourceDir() + "/demo/schema")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (auto& f : files) all += f.filename().string() + "\n" + ReadWholeFile(f);
  std::ostringstream hex;
  hex << std::hex << std::hash<std::string>{}(all);
  return hex.str();
}

// The template folders, one per option set. Under scripts/test
// ($TB_TEST_RUN_DIR) they are shared by every test process of the run, which
// ctest starts one per test; otherwise they belong to this process and are
// removed when it ends.
class Templates {
 public:
  ~Templates() {
    std::error_code ec;
    if (ownRoot_) fs::remove_all(root_, ec);
  }

  // The folder of a finished demo installation for these options.
  fs::path For(const DemoOptions& o) {
    // The mutex serialises threads of this process; the flock below serialises separate test
    // processes.
    std::lock_guard lock(mutex_);
    auto key = std::make_tuple(o.Number, o.Rows, o.ServerOrders);
    if (auto it = made_.find(key); it != made_.end()) return it->second;

    if (root_.empty()) OpenRoot();
    // Example: number 7, 100 rows, server orders and fingerprint 1a2b give the folder
    // "n7-r100-s-1a2b".
    const std::string name = "n" + std::to_string(o.Number) + "-r" + std::to_string(o.Rows) +
                             (o.ServerOrders ? "-s" : "") + "-" + fingerprint_;
    fs::path dir = root_ / name;

    // Another test process may be making the same template: one makes it
    // under the lock, the others wait and take it.
    int fd = open((root_ / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0644);
    if (fd < 0) throw std::runtime_error("cannot lock " + (root_ / name).string());
    // Blocks while another process holds the lock, which it releases by closing its descriptor.
    flock(fd, LOCK_EX);
    try {
      // Checked under the lock, so a process that waited finds the finished folder and skips
      // building.
      if (!fs::exists(dir)) {
        fs::path building = root_ / (name + ".building");
        std::error_code ec;
        // Leftovers of a build that stopped before its rename are cleared first; a missing folder
        // is not an error.
        fs::remove_all(building, ec);
        std::string command = "bash " + ShellQuote(SourceDir() + "/scripts/demo") + " --dir " +
                              ShellQuote(building.string()) + " --number " +
                              std::to_string(o.Number) + " --rows " + std::to_string(o.Rows) +
                              (o.ServerOrders ? " --server-orders" : "");
        IsqlResult made = RunCommand(command);
        if (made.ExitCode != 0) {
          throw std::runtime_error("scripts/demo failed (exit " + std::to_string(made.ExitCode) +
                                   "):\n" + made.Output);
        }
        // The text files name the folder they were made in.
        Relocate(building, dir, o.Number);
        // Renaming only after the script and Relocate succeed means the final name never names a
        // half-built template.
        fs::rename(building, dir);
      }
    } catch (...) {
      // The descriptor is closed on failure too, releasing the lock so a waiting process can try
      // the build itself.
      close(fd);
      throw;
    }
    close(fd);
    // Recorded only after success, so a failed build is attempted again on the next request.
    made_.emplace(key, dir);
    return dir;
  }

 private:
  void OpenRoot() {
    fingerprint_ = MakerFingerprint();
    // With TB_TEST_RUN_DIR set and non-empty, ownRoot_ stays false and the folder is kept after
    // this process.
    if (const char* run = std::getenv("TB_TEST_RUN_DIR"); run && *run) {
      root_ = fs::path(run) / "demo-templates";
      fs::create_directories(root_);
      return;
    }
    std::string base = testing::TempDir();
    if (base.empty() || base.back() != '/') base.push_back('/');
    std::string pattern = base + "tb-demo-templates-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the created folder's
    // name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    root_ = pattern;
    ownRoot_ = true;
  }

  std::mutex mutex_;
  fs::path root_;
  bool ownRoot_ = false;
  std::string fingerprint_;
  std::map<std::tuple<int, int, bool>, fs::path> made_;
};

Templates& TemplateCache() {
  static Templates templates;
  return templates;
}

}  // namespace

// Leading blanks never set the flag because out is still empty, and trailing ones vanish because a
// space is written only before a following character: "  5\t\t2  300 \r" gives "5 2 300".
std::string SqueezedBlanks(const std::string& line) {
  std::string out;
  bool blank = false;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

std::string SourceDir() {
  if (const char* dir = std::getenv("TB_SOURCE_DIR"); dir && *dir) return dir;
  // This file lies at tests/support/demo_fixture.cpp, so three parent steps reach the tree root.
  return fs::path(__FILE__).parent_path().parent_path().parent_path().string();
}

std::vector<DemoInstallation::Database> DemoInstallation::Databases() const {
  // Returned in this order; ServerOrdersDb is empty without the ServerOrders option and is dropped
  // below.
  std::vector<Database> all = {
      {"BaseDb", BaseDb},
      {"ConfigDb", ConfigDb},
      {"OrdersDb", OrdersDb},
      {"ServerOrdersDb", ServerOrdersDb},
      {"VedanDb", VedanDb},
      {"PriceDb", PriceDb},
      {"ZaproDb", ZaproDb},
      {"CutvelDb", CutvelDb},
      {"SystemDb", SystemDb},
      {"OrdersTMPDb", OrdersTMPDb},
      {"OrdersTMP2Db", OrdersTMP2Db},
      {"OrdersTMP3Db", OrdersTMP3Db},
  };
  std::vector<Database> present;
  for (auto& db : all) {
    if (!db.Path.empty()) present.push_back(db);
  }
  return present;
}

DemoInstallation MakeDemoInstallation(const std::string& dir, const DemoOptions& options) {
  fs::path target = fs::absolute(fs::path(dir)).lexically_normal();
  // lexically_normal keeps a trailing separator as an empty file name, so "/t/inst/" becomes
  // "/t/inst"; Root and the relocated paths then carry exactly one slash.
  if (!target.has_filename()) target = target.parent_path();  // no trailing "/"
  // A missing folder is created below; an existing one must be empty so nothing older mixes with
  // the copy.
  if (fs::exists(target) && !fs::is_empty(target)) {
    throw std::runtime_error(target.string() + " is not empty: no demo installation made there");
  }
  fs::path source = TemplateCache().For(options);
  fs::create_directories(target);
  fs::copy(source, target, fs::copy_options::recursive);

  // The text files name the template's folders: point them at the copy.
  Relocate(target, source, target, options.Number);
  const std::string to = target.string(), number = std::to_string(options.Number);

  DemoInstallation d;
  d.Number = options.Number;
  d.User = "tb5." + number;
  d.Root = to + "/";
  d.RegistryDir = d.Root + "registry/";
  d.DirProgram = d.Root + "Program/";
  d.DirBase = d.Root + "Data/";
  d.BasePath = d.DirBase + "Tambris700/";
  d.FirebirdDir = d.Root + "Firebird/";
  d.BaseDb = d.BasePath + "Base/Base.fdb";
  d.ConfigDb = d.BasePath + "Base/Config.fdb";
  d.CutvelDb = d.BasePath + "Base/Cutvel.fdb";
  d.SystemDb = d.BasePath + "Base/System.fdb";
  d.OrdersDb = d.BasePath + "Orders/Orders.fdb";
  d.VedanDb = d.BasePath + "Vedan/Vedan.fdb";
  d.PriceDb = d.BasePath + "Vedan/Price.fdb";
  d.ZaproDb = d.BasePath + "Zapro/Zapro.fdb";
  d.OrdersTMPDb = d.BasePath + "Orders/TMP/OrdersTMP.fdb";
  d.OrdersTMP2Db = d.BasePath + "Orders/TMP/OrdersTMP2.fdb";
  d.OrdersTMP3Db = d.BasePath + "Orders/TMP/OrdersTMP3.fdb";
  if (options.ServerOrders) d.ServerOrdersDb = d.Root + "Server/ServerOrders.fdb";
  return d;
}

IsqlResult RunIsql(const std::string& database, const std::string& sql, const std::string& user) {
  std::string base = testing::TempDir();
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::string script = base + "tb-isql-XXXXXX";
  int fd = mkstemp(script.data());
  if (fd < 0) throw std::runtime_error("cannot make a temporary file in " + base);
  close(fd);
  WriteWholeFile(script, sql);
  // Standard input from /dev/null keeps isql-fb from waiting on a terminal; the statements come
  // only through -i.
  IsqlResult result = RunCommand("isql-fb -q -b -user " + ShellQuote(user) + " -i " +
                                 ShellQuote(script) + " " + ShellQuote(database) + " </dev/null");
  std::error_code ec;
  fs::remove(script, ec);
  return result;
}

std::vector<std::string> IsqlLines(const std::string& database, const std::string& sql,
                                   const std::string& user) {
  // SET HEADING OFF drops column titles and their underlines, so only data rows reach the
  // squeezing below.
  IsqlResult r = RunIsql(database, "SET HEADING OFF;\n" + sql + "\n", user);
  if (r.ExitCode != 0) {
    throw std::runtime_error("isql-fb on " + database + " failed (exit " +
                             std::to_string(r.ExitCode) + "):\n" + r.Output);
  }
  std::vector<std::string> lines;
  std::istringstream in(r.Output);
  for (std::string line; std::getline(in, line);) {
    std::string t = SqueezedBlanks(line);
    if (!t.empty()) lines.push_back(t);
  }
  return lines;
}

std::string IsqlValue(const std::string& database, const std::string& sql,
                      const std::string& user) {
  std::vector<std::string> lines = IsqlLines(database, sql, user);
  // Zero or several lines throw, listing each line indented so the test log shows what came back.
  if (lines.size() != 1) {
    std::string all;
    for (auto& l : lines) all += "\n  " + l;
    throw std::runtime_error("expected one line from '" + sql + "' on " + database + ", got " +
                             std::to_string(lines.size()) + ":" + all);
  }
  return lines.front();
}

}  // namespace tb::test
