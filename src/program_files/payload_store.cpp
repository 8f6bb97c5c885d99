#include "program_files/payload_store.h"

#include <map>
#include <utility>

#include "installation/env.h"
#include "platform/text.h"

namespace tb {
namespace {

using Key = std::pair<std::string, std::string>;

Key MakeKey(std::string_view type, std::string_view name) {
  return {platform::FoldCase(type), platform::FoldCase(name)};
}

}  // namespace

std::optional<std::span<const unsigned char>> OpenPayload(std::string_view type,
                                                          std::string_view name) {
  auto key = MakeKey(type, name);
  const auto& standIns = env().TestPayloads;
  if (auto it = standIns.find(key); it != standIns.end()) {
    if (!it->second) return std::nullopt;
    return std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(it->second->data()), it->second->size());
  }
  for (const auto& p : EmbeddedPayloads()) {
    if (MakeKey(p.type, p.name) == key) return std::span<const unsigned char>(p.data, p.size);
  }
  return std::nullopt;
}

}  // namespace tb
