#include "program_files/payload_store.h"

#include <map>
#include <utility>

#include "platform/text.h"

namespace tb {
namespace {

using Key = std::pair<std::string, std::string>;

Key MakeKey(std::string_view type, std::string_view name) {
  return {platform::FoldCase(type), platform::FoldCase(name)};
}

// Test payloads: the bytes, or nothing to hide an embedded payload.
std::map<Key, std::optional<std::string>>& Overrides() {
  static std::map<Key, std::optional<std::string>> overrides;
  return overrides;
}

}  // namespace

std::optional<std::span<const unsigned char>> OpenPayload(std::string_view type,
                                                          std::string_view name) {
  auto key = MakeKey(type, name);
  if (auto it = Overrides().find(key); it != Overrides().end()) {
    if (!it->second) return std::nullopt;
    return std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(it->second->data()), it->second->size());
  }
  for (const auto& p : EmbeddedPayloads()) {
    if (MakeKey(p.type, p.name) == key) return std::span<const unsigned char>(p.data, p.size);
  }
  return std::nullopt;
}

ScopedTestPayload::ScopedTestPayload(std::string type, std::string name,
                                     std::optional<std::string> bytes)
    : type_(std::move(type)), name_(std::move(name)) {
  Overrides()[MakeKey(type_, name_)] = std::move(bytes);
}

ScopedTestPayload::~ScopedTestPayload() {
  Overrides().erase(MakeKey(type_, name_));
}

}  // namespace tb
