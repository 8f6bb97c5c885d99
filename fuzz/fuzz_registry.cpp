// The registry files: any bytes as machine.reg. A file that reads must take a
// DWORD that then reads back while the other values of the key keep what they
// read before, and stay in its encoding; one that does not read is an error
// and is never rewritten. The same text stored as UTF-16 LE reads and is
// rewritten exactly as the UTF-8 one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_scratch.h"
#include "platform/file_registry.h"
#include "platform/text.h"

namespace {

using tb::platform::FileError;
using tb::platform::Hive;
using tb::platform::RegistryError;
using tb::platform::RegValue;

constexpr const char* kKey = "SOFTWARE\\Velmar\\Тамбрис\\7.00";
constexpr const char* kOtherNames[] = {"DirProgram", "DirBase", "typeInstall", "BasePath712"};

struct Reading {
  bool error = false;
  bool key = false;
  std::optional<RegValue> values[std::size(kOtherNames)];
  bool operator==(const Reading&) const = default;
};

Reading Read(tb::platform::FileRegistry& registry) {
  Reading r;
  try {
    r.key = registry.KeyExists(Hive::LocalMachine, kKey);
    for (std::size_t i = 0; i < std::size(kOtherNames); ++i) {
      r.values[i] = registry.ReadValue(Hive::LocalMachine, kKey, kOtherNames[i]);
    }
  } catch (const FileError&) {
    r.error = true;
  }
  return r;
}

// Writes the value; false when the registry refused the file. Afterwards the
// value reads back and the others read as before.
bool WriteAndCheck(tb::platform::FileRegistry& registry, const Reading& before,
                   std::uint32_t value) {
  try {
    registry.WriteDword(Hive::LocalMachine, kKey, "ServicePack", value);
  } catch (const RegistryError&) {
    TB_FUZZ_CHECK(before.error);
    return false;
  }
  TB_FUZZ_CHECK(!before.error);
  TB_FUZZ_CHECK(registry.KeyExists(Hive::LocalMachine, kKey));
  const auto written = registry.ReadValue(Hive::LocalMachine, kKey, "servicepack");
  TB_FUZZ_CHECK(written && *written == RegValue(value));
  Reading after = Read(registry);
  after.key = before.key;
  TB_FUZZ_CHECK(after == before);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tb::fuzz::Scratch scratch("registry");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string machine = scratch.Path("machine.reg");
  const std::string wide = scratch.Path("wide.reg");
  const std::string user = scratch.Path("user.reg");
  scratch.Write(machine, bytes);

  tb::platform::FileRegistry registry(machine, user);
  const Reading before = Read(registry);
  try {
    registry.ReadValue(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "ServicePack");
  } catch (const FileError&) {
    TB_FUZZ_CHECK(false);  // user.reg does not exist
  }

  std::uint32_t value = 0x9E3779B9u;
  for (std::size_t i = 0; i < size; ++i) value = (value ^ data[i]) * 16777619u;
  const bool written = WriteAndCheck(registry, before, value);
  const std::string after = tb::fuzz::Scratch::Read(machine);
  if (!written) {
    TB_FUZZ_CHECK(after == bytes);
    return 0;
  }
  const auto was = tb::platform::DecodeFileText(bytes);
  const auto is = tb::platform::DecodeFileText(after);
  TB_FUZZ_CHECK(was && is && was->encoding == is->encoding);

  // The same text as the registry editor stores it.
  if (was->encoding == tb::platform::TextEncoding::Utf16Le) return 0;
  const auto utf16 = tb::platform::EncodeFileText(was->utf8, tb::platform::TextEncoding::Utf16Le);
  if (!utf16) return 0;  // bytes that are no UTF-8 have no UTF-16 form
  scratch.Write(wide, *utf16);
  tb::platform::FileRegistry wideRegistry(wide, user);
  TB_FUZZ_CHECK(Read(wideRegistry) == before);
  TB_FUZZ_CHECK(WriteAndCheck(wideRegistry, before, value));
  const auto wideText = tb::platform::DecodeFileText(tb::fuzz::Scratch::Read(wide));
  TB_FUZZ_CHECK(wideText && wideText->encoding == tb::platform::TextEncoding::Utf16Le);
  TB_FUZZ_CHECK(wideText->utf8 == is->utf8);
  return 0;
}
