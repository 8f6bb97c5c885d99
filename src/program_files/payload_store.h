// The program files this updater carries: zlib streams embedded at build time
// under a resource type and name (BPL/BPL5, EXE/ZELAR7, EXE/TB7H).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tb {

struct EmbeddedPayload {
  const char* type;
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// The payloads the build embedded (defined by the generated payload library).
std::span<const EmbeddedPayload> EmbeddedPayloads();

// True when the build embedded its own stand-ins instead of the suite's
// programs: such an updater is for tests and must say so.
bool EmbeddedPayloadsAreStandIns();

// The stored bytes of the payload of that type and name; empty when the
// updater carries none. Type and name compare case-insensitively, as resource
// names do. A payload a test stands in (env().TestPayloads) takes precedence.
std::optional<std::span<const unsigned char>> OpenPayload(std::string_view type,
                                                          std::string_view name);

}  // namespace tb
