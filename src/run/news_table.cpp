#include "run/news_table.h"

#include <array>

namespace tb {

namespace {

constexpr std::array kNews{
    TUpgradeNew{0, 0, "22.01.2013", ""},
    TUpgradeNew{2, 0, "20.05.2013", "\r\n\r\n"},
};

constexpr std::array kTabs{
    TUpgradeNewTab{"SP 0", 0},
    TUpgradeNewTab{"SP 5", 2},
};

// Each CR LF ends a line, as a text box takes text: "\r\n\r\n" is two empty
// lines, and a text without a final break still gives its last line.
void AppendTextLines(std::string_view text, std::vector<std::string>& lines) {
  while (!text.empty()) {
    auto end = text.find("\r\n");
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      return;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
}

}  // namespace

std::span<const TUpgradeNewTab> UpgradeNewTabs() {
  return kTabs;
}

bool FindNewsEntry(std::int32_t servicePack, std::int32_t build) {
  for (const auto& row : kNews) {
    if (row.ServicePack == servicePack && row.Build == build) return true;
  }
  return false;
}

std::vector<std::string> NewsLines(std::string_view tabCaption) {
  std::vector<std::string> lines;
  const TUpgradeNewTab* tab = nullptr;
  for (const auto& t : kTabs) {
    if (t.Caption == tabCaption) tab = &t;
  }
  if (!tab) return lines;
  for (const auto& row : kNews) {
    if (row.ServicePack != tab->ServicePack) continue;
    lines.push_back(std::string(row.Date) + ". " + "Сборка " + std::to_string(row.Build));
    if (!row.Text.empty()) AppendTextLines(row.Text, lines);
    lines.emplace_back();
  }
  return lines;
}

}  // namespace tb
