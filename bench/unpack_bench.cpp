// tb_bench_unpack: the largest payload (EXE/TB7H) unpacked into a program
// folder by UnpackResource, against a plain zlib inflate of the same stream
// into a file, run alternately in one process.
//
//   tb_bench_unpack DIR [ROUNDS]
//
// Prints the median seconds of each and their ratio.
#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fb_probe.h"
#include "installation/env.h"
#include "platform/fakes/fakes.h"
#include "platform/posix/posix_file_system.h"
#include "platform/system_clock.h"
#include "program_files/payload_store.h"
#include "program_files/program_file_phase.h"

namespace tb::bench {
namespace {

// What anyone would write with zlib alone: a 16 KiB window of output,
// written with stdio.
void PlainInflate(std::span<const unsigned char> in, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + path);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  std::vector<unsigned char> chunk(16384);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("inflate");
    std::fwrite(chunk.data(), 1, chunk.size() - z.avail_out, out);
  }
  inflateEnd(&z);
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tb_bench_unpack DIR [ROUNDS]\n");
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string() + "/";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::filesystem::create_directories(dir + "ours");
  std::filesystem::create_directories(dir + "plain");

  const auto payload = OpenPayload("EXE", "TB7H");
  if (!payload) {
    std::fprintf(stderr, "unpack: this build carries no EXE/TB7H payload\n");
    return 1;
  }

  platform::PosixFileSystem files;
  platform::SystemClock clock;
  platform::FakeUi ui;
  Env& e = env();
  e.Files = &files;
  e.Clock = &clock;
  e.Ui = &ui;
  e.Setting.Dir.DirProgram = dir + "ours/";
  // The event log of each result goes here.
  e.Setting.Dir.DirInfo = dir;
  e.Setting.File.LogFile = dir + "Register.log";

  std::vector<double> ours, plain;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    if (UnpackResource(1, "TB7H", "EXE", "tb700_h.exe", true) != kUnpackWritten) {
      std::fprintf(stderr, "unpack: UnpackResource did not write tb700_h.exe\n");
      return 1;
    }
    ours.push_back(Seconds(Clock::now() - t0));
    t0 = Clock::now();
    PlainInflate(*payload, dir + "plain/tb700_h.exe");
    plain.push_back(Seconds(Clock::now() - t0));
  }
  const auto size = std::filesystem::file_size(dir + "ours/tb700_h.exe");
  if (size != std::filesystem::file_size(dir + "plain/tb700_h.exe")) {
    std::fprintf(stderr, "unpack: the two files differ in size\n");
    return 1;
  }
  fmt::print("payload_stored_bytes {}\n", payload->size());
  fmt::print("payload_inflated_bytes {}\n", size);
  fmt::print("unpack_ours_seconds {:.5f}\n", Median(ours));
  fmt::print("unpack_plain_seconds {:.5f}\n", Median(plain));
  fmt::print("unpack_ratio {:.3f}\n", Median(ours) / Median(plain));
  return 0;
}

}  // namespace
}  // namespace tb::bench

int main(int argc, char** argv) {
  return tb::bench::Main(argc, argv);
}
