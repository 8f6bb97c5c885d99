// The news table: what the releases changed, compiled into the updater. The
// news window lists it by tab; the wizard asks it whether the release it
// installs has news of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

struct TUpgradeNew {
  std::int32_t ServicePack;  // group key: which tab lists the row
  std::int32_t Build;
  std::string_view Date;  // dd.MM.yyyy
  std::string_view Text;  // may be empty; lines broken by CR LF
};

struct TUpgradeNewTab {
  std::string_view Caption;
  std::int32_t ServicePack;
};

std::span<const TUpgradeNewTab> UpgradeNewTabs();

// True when a row has exactly this group key and build.
bool FindNewsEntry(std::int32_t servicePack, std::int32_t build);

// The text-box lines of one tab, by its caption: per row of its group the
// heading, the row's own lines and an empty line. Empty for an unknown caption.
std::vector<std::string> NewsLines(std::string_view tabCaption);

}  // namespace tb
