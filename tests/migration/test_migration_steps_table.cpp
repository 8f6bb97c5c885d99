// The table of all steps: the figures the installation run and the gauge
// rely on, and the count messages.
#include <gtest/gtest.h>

#include <numeric>

#include "migration/step_frame.h"
#include "migration/steps/step_table.h"

namespace tb {
namespace {

// The table holds 30 steps whose expected counts sum to 543. The gauge reserve checked here is
// that sum plus 6, which gives 549, so adding a step or changing a count moves both figures.
TEST(StepTable, TotalsAddUpToTheGaugeReserve) {
  EXPECT_EQ(TotalExpected(), 543);
  EXPECT_EQ(TotalExpected() + 6, 549);
  EXPECT_EQ(AllSteps().size(), 30u);
}

TEST(StepTable, EachStepsCountsAddUpToItsTotal) {
  for (const StepRow& row : AllSteps()) {
    int sum = 0;
    // Slots equal to kNotVisited are skipped, so only visited slots must add up to expected. For
    // example, counts {3, kNotVisited, 6} need expected 9.
    for (int n : row.count)
      if (n != kNotVisited) sum += n;
    EXPECT_EQ(sum, row.expected) << row.name;
  }
}

TEST(StepTable, LookupByNameAndMethodFindTheSameRow) {
  for (const StepRow& row : AllSteps()) {
    // Both lookups must return the very row held by AllSteps, compared by address, whether given
    // the step's name or its method.
    EXPECT_EQ(FindStep(row.name), &row);
    EXPECT_EQ(FindStep(row.method), &row) << row.name;
  }
  EXPECT_EQ(FindStep("z_SP_07"), nullptr);
  // An unknown name gives nullptr from FindStep but throws std::logic_error from StepOf. z_SP_04_2
  // is not a step, although its label appears in z_SP_04_3's message below.
  EXPECT_THROW(StepOf("z_SP_04_2"), std::logic_error);
}

TEST(StepTable, RecordOnlyStepsVisitAllNineOnceEach) {
  for (const char* name : {"z_SP_06", "z_SP_08", "z_SP_09", "z_SP_10", "z_SP_11", "z_SP_12"}) {
    const StepRow& row = StepOf(name);
    EXPECT_TRUE(row.recordOnly) << name;
    EXPECT_EQ(row.record, SpRecord::ServicePack) << name;
    EXPECT_EQ(row.expected, 9) << name;
  }
  // Of the record-only steps, z_SP_08 alone is also pinned to requiredLevel 6 and recordValue 8.
  EXPECT_EQ(StepOf("z_SP_08").requiredLevel, 6);
  EXPECT_EQ(StepOf("z_SP_08").recordValue, 8);
}

TEST(StepTable, CountMessagesAreTheSuitesOwnText) {
  const struct {
    const char* step;
    int counter;
    const char* text;
  } cases[] = {
      {"z_SP_01", 32, "KolvoOperation=32\r\rKolvo_SP_01 = 33"},
      {"z_SP_02", 0, "KolvoOperation = 0\r\rKolvo_SP_02 = 16"},
      {"z_SP_04_3", 11, "KolvoOperation=11\r\rKolvo_SP_04_2=12"},
      {"z_SP_05", 20, "KolvoOperation=20\r\rKolvo_SP_05=21"},
      {"z_SP_06", 8, "KolvoOperation=8\r\rKolvo_SP_6=9"},
      {"z_SP_06_1", 37, "KolvoOperation=37\r\rKolvo_SP_6_1=45"},
      {"z_SP_08", 8, "KolvoOperation = 8\r\rKolvo_SP_08 = 9"},
      {"z_SP_08_1", 66, "KolvoOperation=66\r\rKolvo_SP_081=67"},
      {"z_SP_08_2", 7, "KolvoOperation=7\r\rKolvo_SP_8_2=8"},
      {"z_SP_09", 8, "KolvoOperation = 8\r\rKolvo_SP_09 = 9"},
      {"z_SP_09_1", 18, "KolvoOperation=18\r\rKolvo_SP_090=19"},
      {"z_SP_10", 8, "KolvoOperation = 8\r\rKolvo_SP_10 = 9"},
      {"z_SP_10_1", 19, "KolvoOperation = 19\r\rKolvo_SP_100 = 20"},
      {"z_SP_11_1", 16, "KolvoOperation = 16\r\rKolvo_SP_110 = 17"},
      {"z_SP_12_1", 16, "KolvoOperation = 16\r\rKolvo_SP_121 = 17"},
      {"z_SP_12_2", 29, "KolvoOperation = 29\r\rKolvo_SP_122 = 30"},
  };
  // The texts must match byte for byte: the spacing around '=' and the label after Kolvo_ vary
  // from step to step and need not follow the step's name. The first figure is the counter passed
  // in, and the second does not come from it: z_SP_06_1 with 37 shows 45, while the record-only
  // z_SP_06 shows 9, its expected total.
  for (const auto& c : cases) EXPECT_EQ(sp::CountMessage(StepOf(c.step), c.counter), c.text);
}

}  // namespace
}  // namespace tb
