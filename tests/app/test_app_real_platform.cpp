#include <gtest/gtest.h>

#include "app/real_platform.h"
#include "installation/installation_all.h"
#include "support/test_env.h"

namespace tb {
namespace {

// The wiring main() uses: the registry follows TAMBRIS_REGISTRY_DIR and the
// program reads its own version block through its own path.
TEST(RealPlatform, WiresTheServicesOfThisMachine) {
  test::TestEnv t;
  t.WriteUserReg(
      "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n\"ServicePack\"=dword:0000000b\n");
  RealPlatform real;
  Env e;
  real.InstallInto(e);
  ScopedEnv scope(std::move(e));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 11);
  EXPECT_FALSE(env().ProgramPath.empty());
  EXPECT_TRUE(env().Files->FileExists(env().ProgramPath));
  EXPECT_EQ(env().Ui, nullptr);
}

}  // namespace
}  // namespace tb
