// The registry files: any bytes as machine.reg. Reading must not fail, and a
// DWORD written into the file must read back while the other values of the
// key keep what they read before.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_scratch.h"
#include "platform/posix/file_registry.h"

namespace {

using tb::platform::Hive;
using tb::platform::RegValue;

constexpr const char* kKey = "SOFTWARE\\Velmar\\Тамбрис\\7.00";
constexpr const char* kOtherNames[] = {"DirProgram", "DirBase", "typeInstall", "BasePath712"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tb::fuzz::Scratch scratch("registry");
  const std::string machine = scratch.Path("machine.reg");
  const std::string user = scratch.Path("user.reg");
  scratch.Write(machine, std::string_view(reinterpret_cast<const char*>(data), size));

  tb::platform::FileRegistry registry(machine, user);
  std::optional<RegValue> before[std::size(kOtherNames)];
  for (std::size_t i = 0; i < std::size(kOtherNames); ++i) {
    before[i] = registry.ReadValue(Hive::LocalMachine, kKey, kOtherNames[i]);
  }
  registry.KeyExists(Hive::LocalMachine, kKey);
  registry.ReadValue(Hive::CurrentUser, "SOFTWARE\\Velmar\\Tambris700", "ServicePack");

  std::uint32_t value = 0x9E3779B9u;
  for (std::size_t i = 0; i < size; ++i) value = (value ^ data[i]) * 16777619u;
  registry.WriteDword(Hive::LocalMachine, kKey, "ServicePack", value);

  TB_FUZZ_CHECK(registry.KeyExists(Hive::LocalMachine, kKey));
  const auto written = registry.ReadValue(Hive::LocalMachine, kKey, "servicepack");
  TB_FUZZ_CHECK(written && *written == RegValue(value));
  for (std::size_t i = 0; i < std::size(kOtherNames); ++i) {
    TB_FUZZ_CHECK(registry.ReadValue(Hive::LocalMachine, kKey, kOtherNames[i]) == before[i]);
  }
  return 0;
}
