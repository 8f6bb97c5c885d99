#include "stand_in_client.h"

#include <stdexcept>

#include "platform/win32/windows_api.h"

namespace tb::test {

void PlaceStandInClient(const std::string& programFolder) {
  using platform::win32::Wide;
  const std::wstring firebird = Wide(programFolder) + L"Firebird\\";
  CreateDirectoryW(firebird.c_str(), nullptr);
  // The build's own path: Wine finds it on its drive of the whole file system.
  if (!CopyFileW(Wide(TB_STAND_IN_CLIENT).c_str(), (firebird + L"fbclient.dll").c_str(), FALSE))
    throw std::runtime_error(std::string("stand-in client not copied from ") + TB_STAND_IN_CLIENT);
  if (!WritePrivateProfileStringW(L"Server", L"DirectoryFirebird", firebird.c_str(),
                                  (Wide(programFolder) + L"tb.ini").c_str()))
    throw std::runtime_error("tb.ini not written in " + programFolder);
}

}  // namespace tb::test
