// Version blocks through Windows' own reader: it finds the block in the
// resources of any program or library, as Explorer's properties page shows it.
#include "platform/version_info.h"

#include <vector>

#include "platform/win32/windows_api.h"

namespace tb::platform {

namespace {

// VERSION.dll is no KnownDLL: imported, one beside the program would be
// loaded instead.
struct VersionDll {
  decltype(&GetFileVersionInfoSizeW) InfoSize =
      win32::SystemFunction<decltype(&GetFileVersionInfoSizeW)>(L"version.dll",
                                                                "GetFileVersionInfoSizeW");
  decltype(&GetFileVersionInfoW) Info =
      win32::SystemFunction<decltype(&GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  decltype(&VerQueryValueW) Query =
      win32::SystemFunction<decltype(&VerQueryValueW)>(L"version.dll", "VerQueryValueW");
};

}  // namespace

FileVersion ReadFileVersion(const std::string& path) {
  static const VersionDll dll;
  if (!dll.InfoSize || !dll.Info || !dll.Query) return {};
  const std::wstring name = win32::Wide(path);
  DWORD ignored = 0;
  const DWORD size = dll.InfoSize(name.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!dll.Info(name.c_str(), 0, size, block.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!dll.Query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
    return {};
  }
  return {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
          HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

}  // namespace tb::platform
