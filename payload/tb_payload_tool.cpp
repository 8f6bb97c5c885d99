// Build-time helper for the embedded payloads.
//
//   tb_payload_tool standin <out> <size> <seed> <stored-permille>
//     Writes a deterministic stand-in program of exactly <size> bytes whose
//     zlib form is roughly <stored-permille>/1000 of it, so that unpacking is
//     exercised on the sizes and the mix of data of a real release.
//   tb_payload_tool pack <in> <out>
//     Compresses <in> into one zlib stream at level 9 (header 78 DA).
//
// It runs on the build host only; the updater itself never compresses.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A small, fixed generator: the stand-ins must be the same on every build.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

std::vector<unsigned char> MakeStandIn(std::size_t size, std::uint64_t seed, int storedPermille) {
  constexpr std::size_t kBlock = 4096;
  // Blocks of noise barely compress; blocks of repeated records compress to
  // a few percent. Their mix sets the stored size.
  const double noiseShare = std::max(0.0, (storedPermille / 1000.0 - 0.042) / 0.958);
  SplitMix64 rng{seed};
  std::vector<unsigned char> out;
  out.reserve(size);
  static const char kHeader[] = "MZ\x90\0stand-in program of the build; not the suite's own file\0";
  out.insert(out.end(), kHeader, kHeader + sizeof kHeader);
  std::size_t block = 0;
  while (out.size() < size) {
    const bool noise = (rng.Next() % 1000000) < noiseShare * 1000000;
    const std::size_t n = std::min(kBlock, size - out.size());
    if (noise) {
      for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t v = rng.Next();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k)
          out.push_back(static_cast<unsigned char>(v >> (8 * k)));
      }
    } else {
      char line[64];
      std::size_t written = 0;
      while (written < n) {
        const int len = std::snprintf(line, sizeof line, "record %06zu field %02zu value %08zu;\n",
                                      block, written / 40 % 16, block * 7);
        for (int k = 0; k < len && written < n; ++k, ++written) out.push_back(line[k]);
      }
    }
    ++block;
  }
  out.resize(size);
  return out;
}

bool WriteAll(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

int Pack(const std::string& in, const std::string& out) {
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::cerr << "cannot read " << in << "\n";
    return 1;
  }
  std::vector<unsigned char> src((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
  uLongf destLen = compressBound(static_cast<uLong>(src.size()));
  std::vector<unsigned char> dst(destLen);
  if (compress2(dst.data(), &destLen, src.data(), static_cast<uLong>(src.size()), 9) != Z_OK) {
    std::cerr << "compression failed for " << in << "\n";
    return 1;
  }
  dst.resize(destLen);
  if (!WriteAll(out, dst)) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "standin") == 0) {
    auto data = MakeStandIn(std::strtoull(argv[3], nullptr, 10),
                            std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]));
    if (!WriteAll(argv[2], data)) {
      std::cerr << "cannot write " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "pack") == 0) return Pack(argv[2], argv[3]);
  std::cerr << "usage: tb_payload_tool standin <out> <size> <seed> <stored-permille>\n"
               "       tb_payload_tool pack <in> <out>\n";
  return 2;
}
