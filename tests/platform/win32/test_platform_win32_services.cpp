/*
 * Tests ScmServiceManager against the Windows service control manager. MapServiceState turns a raw
 * state into the suite's codes: 1 running, 8 paused, 9 stopped, -1 for each pending state, and 0
 * for anything unknown. GetServiceState gives 0 for a service that is not installed. The last two
 * tests create a demand-start service that never runs, and drive the print spooler through a start
 * and a stop. They poll the manager with WaitForState until it reports the expected code.
 */
#include <gtest/gtest.h>

#include "platform/win32/scm_service_manager.h"
#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

TEST(ScmServiceManager, MapsEveryStateOfTheManager) {
  struct Case {
    DWORD state;
    int expected;
  } cases[] = {
      {SERVICE_RUNNING, 1},
      {SERVICE_PAUSED, 8},
      {SERVICE_STOPPED, 9},
      {SERVICE_START_PENDING, -1},
      {SERVICE_STOP_PENDING, -1},
      {SERVICE_CONTINUE_PENDING, -1},
      {SERVICE_PAUSE_PENDING, -1},
      {0, 0},
      {42, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MapServiceState(c.state), c.expected) << c.state;
}

TEST(ScmServiceManager, TheMaintenanceServiceIsAbsentHere) {
  ScmServiceManager manager;
  // An empty machine name and "." both give 0 for this service.
  EXPECT_EQ(manager.GetServiceState("", "TBBRSrv"), 0);
  EXPECT_EQ(manager.GetServiceState(".", "TBBRSrv"), 0);
}

TEST(ScmServiceManager, AnInstalledServiceThatNeverRanIsStopped) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(scm, nullptr);
  const std::wstring name = L"TbTestService" + std::to_wstring(GetCurrentProcessId());
  SC_HANDLE svc =
      CreateServiceW(scm, name.c_str(), name.c_str(), DELETE | SERVICE_QUERY_STATUS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                     L"C:\\windows\\notepad.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(svc, nullptr) << GetLastError();
  ScmServiceManager manager;
  // A service that was created but never started reports 9.
  EXPECT_EQ(manager.GetServiceState("", win32::Utf8(name)), 9);
  DeleteService(svc);
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
}

// Waits (at most ten seconds) until the manager reports `state` for the service.
int WaitForState(ScmServiceManager& manager, const char* service, int state) {
  // Polls 200 times at 50 ms, about ten seconds at most. It returns the last state seen, so a
  // failed expectation shows the actual code.
  int now = manager.GetServiceState("", service);
  for (int i = 0; i < 200 && now != state; ++i) {
    Sleep(50);
    now = manager.GetServiceState("", service);
  }
  return now;
}

TEST(ScmServiceManager, FollowsARealServiceStartedAndStopped) {
  // The print spooler: a service of the system that nothing here needs.
  const char* service = "Spooler";
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  SC_HANDLE svc =
      OpenServiceW(scm, L"Spooler", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_NE(svc, nullptr);
  ScmServiceManager manager;

  // Right after the system's start the manager's database stays locked for a
  // while, and on a busy machine a start may time out and be asked again.
  DWORD error = ERROR_SUCCESS;
  // Retries for up to 120000 ms, two minutes, but only while the database is locked or the request
  // timed out. Any other error ends the loop at once.
  const ULONGLONG deadline = GetTickCount64() + 120000;
  do {
    error = StartServiceW(svc, 0, nullptr) ? ERROR_SUCCESS : GetLastError();
    if (error != ERROR_SERVICE_DATABASE_LOCKED && error != ERROR_SERVICE_REQUEST_TIMEOUT) break;
    Sleep(50);
  } while (GetTickCount64() < deadline);
  if (error != ERROR_SUCCESS) {
    // A spooler that was already running counts as started.
    EXPECT_EQ(error, ERROR_SERVICE_ALREADY_RUNNING);
  }
  EXPECT_EQ(WaitForState(manager, service, 1), 1);
  // "localhost" must reach the same manager as the empty name.
  EXPECT_EQ(manager.GetServiceState("localhost", service), 1);

  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(WaitForState(manager, service, 9), 9);

  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
}

}  // namespace
}  // namespace tb::platform
