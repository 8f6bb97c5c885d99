/*
 * Checks the systemd and X11 adapters without needing either to be reachable. It compares a table
 * of unit load and active states with what MapUnitState returns, queries units that do not exist,
 * and gives the window system a display socket that cannot exist.
 */
#include <gtest/gtest.h>

#include "platform/posix/systemd_service_manager.h"
#include "platform/posix/x11_window_system.h"

namespace tb::platform {
namespace {

TEST(SystemdServices, UnitStatesMapToServiceStates) {
  // Only a loaded unit gives anything other than 0. Among loaded units, active gives 1, inactive
  // and failed both give 9, and the three in-between states give -1.
  struct Case {
    std::string_view load, active;
    int expected;
  } cases[] = {
      {"loaded", "active", 1},      {"loaded", "inactive", 9},      {"loaded", "failed", 9},
      {"loaded", "activating", -1}, {"loaded", "deactivating", -1}, {"loaded", "reloading", -1},
      {"not-found", "inactive", 0}, {"masked", "inactive", 0},      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapUnitState(c.load, c.active), c.expected) << c.load << "/" << c.active;
  }
}

TEST(SystemdServices, AServiceThatIsNotThereIsNotRunning) {
  SystemdServiceManager services;
  // With or without a system bus on this machine: no such unit gives 0.
  EXPECT_EQ(services.GetServiceState("", "tb-no-such-service-4f1c"), 0);
  EXPECT_EQ(services.GetServiceState("other-host", "TBBRSrv"), 0);
}

TEST(X11Windows, NoDisplayMeansNoWindows) {
  X11WindowSystem none("unix:/nonexistent/display:99");
  EXPECT_FALSE(none.Connected());
  EXPECT_TRUE(none.TopLevelWindows().empty());
  none.CloseWindow(42);  // nothing to do, nothing breaks
  EXPECT_FALSE(none.IsOwnWindow(42));
}

}  // namespace
}  // namespace tb::platform
