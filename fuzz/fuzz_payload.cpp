// The payload inflater: any bytes as the stored payload of a program file.
// A stream that zlib inflates completely must give exactly its bytes in the
// program folder; any other stream must fail with PayloadError and leave the
// old program file as it was. Either way no temporary file stays beside it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "fuzz_scratch.h"
#include "installation/env.h"
#include "platform/fakes/fakes.h"
#include "platform/posix/posix_file_system.h"
#include "program_files/payload_store.h"
#include "program_files/program_file_phase.h"

namespace {

constexpr std::size_t kMaxInflated = 64u << 20;  // an inflated size past this is not checked

// The whole stream inflated at once: the bytes, or nothing when the stream is
// damaged or ends before its trailer.
std::optional<std::string> InflateAtOnce(const std::uint8_t* data, std::size_t size,
                                         bool& tooLarge) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out.size() > kMaxInflated) {
      tooLarge = true;
      break;
    }
    const std::size_t old = out.size();
    out.resize(old + 65536);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    z.avail_out = 65536;
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(old + 65536 - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tb::fuzz::Scratch scratch("payload");
  static tb::platform::PosixFileSystem files;
  static tb::platform::FakeUi ui;
  static tb::platform::FakeClock clock;

  tb::Env e;
  e.Setting.Dir.DirProgram = scratch.Dir();
  e.Setting.File.LogFile = scratch.Path("Register.log");
  e.Files = &files;
  e.Ui = &ui;
  e.Clock = &clock;
  tb::ScopedEnv scope(std::move(e));

  const std::string target = scratch.Path("zelar700.exe");
  const std::string old = "old program";
  scratch.Write(target, old);

  bool tooLarge = false;
  const std::optional<std::string> expected = InflateAtOnce(data, size, tooLarge);
  if (tooLarge) return 0;

  tb::ScopedTestPayload payload("EXE", "ZELAR7",
                                std::string(reinterpret_cast<const char*>(data), size));
  bool failed = false;
  int result = -1;
  try {
    result = tb::UnpackResource(3, "ZELAR7", "EXE", "zelar700.exe", true);
  } catch (const tb::PayloadError&) {
    failed = true;
  }
  if (expected) {
    TB_FUZZ_CHECK(!failed && result == tb::kUnpackWritten);
    TB_FUZZ_CHECK(tb::fuzz::Scratch::Read(target) == *expected);
  } else {
    TB_FUZZ_CHECK(failed);
    TB_FUZZ_CHECK(tb::fuzz::Scratch::Read(target) == old);
  }
  std::filesystem::remove(scratch.Path("Register.log"));
  TB_FUZZ_CHECK(std::distance(std::filesystem::directory_iterator(scratch.Dir()), {}) == 1);
  return 0;
}
