#pragma once

#include <cstdint>
#include <string>

namespace tb::platform {

struct FileVersion {
  int Major = 0, Minor = 0, Release = 0, Build = 0;
  bool operator==(const FileVersion&) const = default;
};

// The file version of the first version block (a VS_VERSIONINFO whose fixed
// file information carries the signature 0xFEEF04BD) found in the file, in a
// PE program or anywhere else. All zeros when the file has none or cannot be
// read. The file is read in blocks, never whole.
FileVersion ReadFileVersion(const std::string& path);

}  // namespace tb::platform
