/*
 * Asks the service control manager of this or a named machine for a service's current state and
 * maps it to the suite's numbers. It opens the manager, then the service, then queries the status;
 * each step that fails returns 0, and Handle closes whatever was opened on every return.
 */
#include "platform/win32/scm_service_manager.h"

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

struct Handle {
  SC_HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseServiceHandle(h);
  }
};

}  // namespace

int MapServiceState(unsigned long currentState) {
  switch (currentState) {
    case SERVICE_RUNNING:
      return 1;
    case SERVICE_PAUSED:
      return 8;
    case SERVICE_STOPPED:
      return 9;
    case SERVICE_START_PENDING:
    case SERVICE_STOP_PENDING:
    case SERVICE_CONTINUE_PENDING:
    case SERVICE_PAUSE_PENDING:
      return -1;
    default:
      return 0;
  }
}

int ScmServiceManager::GetServiceState(std::string_view machine, std::string_view service) {
  std::wstring host;
  if (!machine.empty() && machine != "." && machine != "localhost") {
    host = win32::Wide(machine);
    // A bare host such as "srv" becomes "\\srv", the form OpenSCManagerW takes; a name that
    // already starts with two backslashes is kept.
    if (host.rfind(L"\\\\", 0) != 0) host = L"\\\\" + host;
  }
  Handle manager;
  manager.h = OpenSCManagerW(host.empty() ? nullptr : host.c_str(), SERVICES_ACTIVE_DATABASEW,
                             SC_MANAGER_CONNECT);
  if (!manager.h) return 0;
  // Declared after manager, so it is destroyed first: the service handle closes before its
  // manager's.
  Handle svc;
  svc.h = OpenServiceW(manager.h, win32::Wide(service).c_str(), SERVICE_QUERY_STATUS);
  if (!svc.h) return 0;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(svc.h, &status)) return 0;
  return MapServiceState(status.dwCurrentState);
}

}  // namespace tb::platform
