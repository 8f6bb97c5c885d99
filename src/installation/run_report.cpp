#include "installation/run_report.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "installation/env.h"

namespace tb::report {
namespace {

struct State {
  std::unique_ptr<platform::WritableFile> file;
  std::string path;
  std::string writeError;
  std::string step;
};

State& Current() {
  static State state;
  return state;
}

nlohmann::ordered_json ToJson(const Value& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::ordered_json {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return v;
        }
      },
      value);
}

std::string LocalTime(const platform::LocalDateTime& t, const char* format) {
  return fmt::format(fmt::runtime(format), t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

std::string DumpJson(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string JsonLine(std::string_view event, std::string_view time,
                     const std::vector<Field>& fields) {
  // In the order written: support reads a line from its event on.
  nlohmann::ordered_json line;
  line["event"] = std::string(event);
  line["time"] = std::string(time);
  for (const Field& f : fields) line[f.name] = ToJson(f.value);
  return DumpJson(line);
}

std::string WithoutPasswords(std::string_view sql) {
  static constexpr std::string_view kWord = "PASSWORD";
  std::string out;
  std::size_t i = 0;
  while (i < sql.size()) {
    std::size_t at = std::string_view::npos;
    for (std::size_t k = i; k + kWord.size() <= sql.size(); ++k) {
      bool match = true;
      for (std::size_t j = 0; j < kWord.size() && match; ++j) {
        match = std::toupper(static_cast<unsigned char>(sql[k + j])) == kWord[j];
      }
      if (match) {
        at = k;
        break;
      }
    }
    if (at == std::string_view::npos) break;
    std::size_t q = at + kWord.size();
    while (q < sql.size() && std::isspace(static_cast<unsigned char>(sql[q]))) ++q;
    out.append(sql.substr(i, q - i));
    i = q;
    if (q < sql.size() && sql[q] == '\'') {
      // A quote inside the password is written twice.
      std::size_t end = q + 1;
      while (end < sql.size()) {
        if (sql[end] == '\'' && (end + 1 >= sql.size() || sql[end + 1] != '\'')) break;
        end += sql[end] == '\'' ? 2 : 1;
      }
      out += "'***'";
      i = end < sql.size() ? end + 1 : sql.size();
    }
  }
  out.append(sql.substr(std::min(i, sql.size())));
  return out;
}

std::string Open(const std::string& folder) {
  Close();
  State& s = Current();
  // A report that cannot be made names no file, and says why.
  s.path.clear();
  s.writeError = "cannot be made in " + folder;
  const std::string stamp = LocalTime(env().Clock->Now(), "{:04}-{:02}-{:02}_{:02}-{:02}-{:02}");
  // Two runs within one second (a run handed over to its copy in the version
  // folder, a quick retry) keep a report each.
  std::string path = folder + "upgrade_7_12_h-" + stamp + ".jsonl";
  for (int n = 2; env().Files->FileExists(path); ++n) {
    path = folder + "upgrade_7_12_h-" + stamp + "-" + std::to_string(n) + ".jsonl";
  }
  try {
    // Made new: never appended to a file (or through a link) someone put there.
    s.file = env().Files->CreateNewFile(path);
  } catch (const std::exception& e) {
    s.writeError = e.what();
    throw;
  }
  s.path = path;
  s.writeError.clear();
  s.step.clear();
  return path;
}

void Close() {
  State& s = Current();
  if (!s.file) return;
  try {
    s.file->Close();
  } catch (const std::exception& e) {
    if (s.writeError.empty()) s.writeError = e.what();
  }
  s.file.reset();
}

bool IsOpen() {
  return static_cast<bool>(Current().file);
}

const std::string& Path() {
  return Current().path;
}

const std::string& WriteError() {
  return Current().writeError;
}

void Line(std::string_view event, const std::vector<Field>& fields) {
  State& s = Current();
  if (!s.file) return;
  const std::string line =
      JsonLine(event, LocalTime(env().Clock->Now(), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}"),
               fields) +
      "\n";
  try {
    // One write a line: a kill leaves whole lines.
    s.file->Append(line.data(), line.size());
  } catch (const std::exception& e) {
    s.writeError = e.what();
    s.file.reset();
  }
}

void SetStep(std::string step) {
  // The labels carry the spaces that place them on the window.
  const auto first = step.find_first_not_of(' ');
  step.erase(0, std::min(first, step.size()));
  while (!step.empty() && step.back() == ' ') step.pop_back();
  Current().step = std::move(step);
}

const std::string& CurrentStep() {
  return Current().step;
}

}  // namespace tb::report
