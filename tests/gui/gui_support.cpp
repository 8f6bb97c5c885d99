#include "gui_support.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>

#include "all_Procedura/env.h"
#include "support/test_env.h"

namespace tb::test {

MessageBoxes::MessageBoxes() {
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    shown.push_back(request);
    if (!request.question || answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  });
}

MessageBoxes::~MessageBoxes() {
  SetMessageBoxHandler(previous_);
}

std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  if (memo->document()->isEmpty()) return lines;
  for (const QString& line : memo->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

std::string VersionBlock(int major, int minor, int release, int build) {
  std::string b(92, '\0');
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, 92);
  put16(2, 52);
  const char key[] = "VS_VERSION_INFO";
  for (std::size_t i = 0; i < std::strlen(key); ++i) b[6 + 2 * i] = key[i];
  put32(40, 0xFEEF04BD);
  put32(44, 0x00010000);
  put32(48, (static_cast<std::uint32_t>(major) << 16) | static_cast<std::uint32_t>(minor));
  put32(52, (static_cast<std::uint32_t>(release) << 16) | static_cast<std::uint32_t>(build));
  return b;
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
