// step_Progress: the counter and the gauge, and the pause at the maximum.
#include <gtest/gtest.h>

#include "migration/progress.h"
#include "support/db_module.h"

namespace tb {
namespace {

using std::chrono::milliseconds;

TEST(StepProgress, CountsAndAdvancesAndRestartsAtTheMaximum) {
  struct Case {
    int position, n;
    int shownAfter;  // the gauge's position afterwards
    bool waits;
  };
  const Case cases[] = {
      {0, 1, 1, false},      // plain step
      {545, 9, 0, true},     // stored as 549, then 0 after the pause
      {548, 1, 0, true},     // lands exactly on the maximum
      {549, 0, 0, true},     // nothing added, yet at the maximum
      {548, 0, 548, false},  // nothing added, nothing else
  };
  for (const Case& c : cases) {
    test::ModuleWorld w;
    env().Progress.SetPosition(c.position);
    KolvoOperation = 40;
    const int shows = w.t.Ui.progressShows;
    step_Progress(c.n);
    EXPECT_EQ(KolvoOperation, 40 + c.n) << c.position << "+" << c.n;
    EXPECT_EQ(env().Progress.Position(), c.shownAfter) << c.position << "+" << c.n;
    EXPECT_EQ(w.t.Ui.progress, c.shownAfter);
    EXPECT_EQ(w.t.Clock.sleeps,
              c.waits ? std::vector<milliseconds>{milliseconds(100)} : std::vector<milliseconds>{})
        << c.position << "+" << c.n;
    // Shown after the step, and once more after the restart.
    EXPECT_EQ(w.t.Ui.progressShows - shows, c.waits ? 2 : 1);
  }
}

}  // namespace
}  // namespace tb
