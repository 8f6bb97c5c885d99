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
      {SERVICE_RUNNING, 1},          {SERVICE_PAUSED, 8},
      {SERVICE_STOPPED, 9},          {SERVICE_START_PENDING, -1},
      {SERVICE_STOP_PENDING, -1},    {SERVICE_CONTINUE_PENDING, -1},
      {SERVICE_PAUSE_PENDING, -1},   {0, 0},
      {42, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MapServiceState(c.state), c.expected) << c.state;
}

TEST(ScmServiceManager, TheMaintenanceServiceIsAbsentHere) {
  ScmServiceManager manager;
  EXPECT_EQ(manager.GetServiceState("", "TBBRSrv"), 0);
  EXPECT_EQ(manager.GetServiceState(".", "TBBRSrv"), 0);
}

TEST(ScmServiceManager, ReadsTheStateOfARealService) {
  ScmServiceManager manager;
  // The RPC service runs for everything else from the system's start.
  EXPECT_EQ(manager.GetServiceState("", "RpcSs"), 1);
  EXPECT_EQ(manager.GetServiceState("localhost", "RpcSs"), 1);
}

}  // namespace
}  // namespace tb::platform
