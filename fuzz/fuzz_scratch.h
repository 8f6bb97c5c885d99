// A private scratch folder for a fuzz target: the readers under test take
// file names, so each input is written to a file there first. Under /dev/shm
// when it exists, so that millions of writes cost no disk.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tb::fuzz {

class Scratch {
 public:
  explicit Scratch(std::string_view name) {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
    std::string pattern = base + "tb-fuzz-" + std::string(name) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    dir_ = pattern + "/";
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(std::string_view file) const { return dir_ + std::string(file); }

  void Write(const std::string& path, std::string_view bytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string dir_;
};

// Ends the run with a finding that the sanitizers cannot see: a wrong
// result. libFuzzer saves the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
  fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define TB_FUZZ_CHECK(cond)               \
  do {                                    \
    if (!(cond)) ::tb::fuzz::Fail(#cond); \
  } while (0)

}  // namespace tb::fuzz
