#include "platform/win32/console.h"

#include "platform/win32/windows_api.h"

namespace tb::platform {

void UseUtf8Console() {
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace tb::platform
