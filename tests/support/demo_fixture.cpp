#include "demo_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = pclose(pipe);
  result.ExitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

// The template folders of this process, one per option set, removed when
// the process ends.
class Templates {
 public:
  ~Templates() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // The folder of a finished demo installation for these options.
  fs::path For(const DemoOptions& o) {
    std::lock_guard lock(mutex_);
    auto key = std::make_tuple(o.Number, o.Rows, o.ServerOrders);
    if (auto it = made_.find(key); it != made_.end()) return it->second;

    if (root_.empty()) {
      std::string base = testing::TempDir();
      if (base.empty() || base.back() != '/') base.push_back('/');
      std::string pattern = base + "tb-demo-templates-XXXXXX";
      if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
      root_ = pattern;
    }
    fs::path dir = root_ / ("n" + std::to_string(o.Number) + "-r" + std::to_string(o.Rows) +
                            (o.ServerOrders ? "-s" : ""));
    std::string command = "bash " + ShellQuote(SourceDir() + "/scripts/demo") + " --dir " +
                          ShellQuote(dir.string()) + " --number " + std::to_string(o.Number) +
                          " --rows " + std::to_string(o.Rows) +
                          (o.ServerOrders ? " --server-orders" : "");
    IsqlResult made = RunCommand(command);
    if (made.ExitCode != 0) {
      throw std::runtime_error("scripts/demo failed (exit " + std::to_string(made.ExitCode) +
                               "):\n" + made.Output);
    }
    made_.emplace(key, dir);
    return dir;
  }

 private:
  std::mutex mutex_;
  fs::path root_;
  std::map<std::tuple<int, int, bool>, fs::path> made_;
};

Templates& TemplateCache() {
  static Templates templates;
  return templates;
}

std::string Trimmed(const std::string& line) {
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

}  // namespace

std::string SourceDir() {
  if (const char* dir = std::getenv("TB_SOURCE_DIR"); dir && *dir) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path().string();
}

std::vector<DemoInstallation::Database> DemoInstallation::Databases() const {
  std::vector<Database> all = {
      {"BaseDb", BaseDb},           {"ConfigDb", ConfigDb},         {"OrdersDb", OrdersDb},
      {"ServerOrdersDb", ServerOrdersDb}, {"VedanDb", VedanDb},     {"PriceDb", PriceDb},
      {"ZaproDb", ZaproDb},         {"CutvelDb", CutvelDb},         {"SystemDb", SystemDb},
      {"OrdersTMPDb", OrdersTMPDb}, {"OrdersTMP2Db", OrdersTMP2Db}, {"OrdersTMP3Db", OrdersTMP3Db},
  };
  std::vector<Database> present;
  for (auto& db : all) {
    if (!db.Path.empty()) present.push_back(db);
  }
  return present;
}

DemoInstallation MakeDemoInstallation(const std::string& dir, const DemoOptions& options) {
  fs::path source = TemplateCache().For(options);
  fs::path target = fs::absolute(fs::path(dir)).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // no trailing "/"

  if (fs::exists(target) && !fs::is_empty(target)) {
    throw std::runtime_error(target.string() + " is not empty: no demo installation made there");
  }
  fs::create_directories(target);
  fs::copy(source, target, fs::copy_options::recursive);

  // The text files name the template's folders: point them at the copy.
  const std::string from = source.string(), to = target.string();
  const std::string number = std::to_string(options.Number);
  for (const std::string& name : {std::string("registry/machine.reg"), std::string("Program/tb.ini"),
                                  "Program/tb_" + number + ".ini", std::string("Firebird/aliases.conf")}) {
    fs::path p = target / name;
    bool reg = p.extension() == ".reg";
    WriteWholeFile(p, ReplaceAll(ReadWholeFile(p), reg ? RegEscape(from) : from,
                                 reg ? RegEscape(to) : to));
  }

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
  IsqlResult result = RunCommand("isql-fb -q -b -user " + ShellQuote(user) + " -i " +
                                 ShellQuote(script) + " " + ShellQuote(database) + " </dev/null");
  std::error_code ec;
  fs::remove(script, ec);
  return result;
}

std::vector<std::string> IsqlLines(const std::string& database, const std::string& sql,
                                   const std::string& user) {
  IsqlResult r = RunIsql(database, "SET HEADING OFF;\n" + sql + "\n", user);
  if (r.ExitCode != 0) {
    throw std::runtime_error("isql-fb on " + database + " failed (exit " +
                             std::to_string(r.ExitCode) + "):\n" + r.Output);
  }
  std::vector<std::string> lines;
  std::istringstream in(r.Output);
  for (std::string line; std::getline(in, line);) {
    std::string t = Trimmed(line);
    if (!t.empty()) lines.push_back(t);
  }
  return lines;
}

std::string IsqlValue(const std::string& database, const std::string& sql,
                      const std::string& user) {
  std::vector<std::string> lines = IsqlLines(database, sql, user);
  if (lines.size() != 1) {
    std::string all;
    for (auto& l : lines) all += "\n  " + l;
    throw std::runtime_error("expected one line from '" + sql + "' on " + database + ", got " +
                             std::to_string(lines.size()) + ":" + all);
  }
  return lines.front();
}

}  // namespace tb::test
