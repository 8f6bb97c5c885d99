// The run, whose chain holds its databases open between openings (keepers),
// leaves exactly what the chain's steps leave without them: a held database
// never makes a change wait or go another way. In this process, so that the
// chain can also run without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "acceptance_support.h"
#include "installation/installation_all.h"
#include "migration/data_module.h"
#include "program_files/remove_file.h"
#include "run/installation_run.h"
#include "support/demo_run.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class RecordingUi : public platform::FakeUi {
 public:
  void ShowStepText(std::string_view text) override {
    FakeUi::ShowStepText(text);
    labels.emplace_back(text);
  }
  std::vector<std::string> labels;
};

// The chain's rows as the run takes them, without the run around it: no
// keeper, no database held between two openings.
void ChainWithoutKeepers() {
  int level = ReadMiniServicePack();
  for (const RunRow& row : RunRows()) {
    if (row.guard != level) continue;
    if (row.deletes) RemoveFile(env().Setting.File.OrdersTMPDb);
    for (const RunStep& step : row.steps) ASSERT_TRUE(RunSP(step.method)) << step.label;
    if (row.reread) level = ReadMiniServicePack();
  }
}

TEST(Keepers, TheChainLeavesTheSameDatabasesWithAndWithoutThem) {
  test::TestEnv t;
  RecordingUi ui;
  // Rows in the tables of the data fixes, so that the fixes carry some.
  test::DemoOptions options;
  options.Rows = 200;
  const test::DemoInstallation demo = test::MakeDemoInstallation(t.Path("inst"), options);
  WriteAsync(demo);
  test::AdoptDemoInstallation(t, demo, ui);
  // A wait on a lock would end the step within a second, and the run with it.
  env().WaitSeconds = 1;

  const auto databases = ChainDatabases(demo);
  const std::string pristine = t.Path("pristine");
  std::filesystem::create_directories(pristine);
  for (const auto& db : databases) std::filesystem::copy_file(db.Path, pristine + "/" + db.Name);

  const Access access{demo.User, "", ""};
  std::map<bool, std::map<std::string, std::vector<std::string>>> dumps;
  for (const bool keepers : {true, false}) {
    SCOPED_TRACE(keepers ? "keepers" : "no keepers");
    for (const auto& db : databases)
      std::filesystem::copy_file(pristine + "/" + db.Name, db.Path,
                                 std::filesystem::copy_options::overwrite_existing);
    std::size_t mostKept = 0;
    env().OnSqlSent = [&mostKept](const std::vector<std::string>&) {
      mostKept = std::max(mostKept, TDM1::KeptIds().size());
    };
    ui.labels.clear();
    if (keepers) {
      ASSERT_EQ(RunInstallation(12, 0), RunOutcome::Installed)
          << ::testing::PrintToString(ui.messages);
    } else {
      ChainWithoutKeepers();
    }
    EXPECT_THAT(ui.labels, Not(Contains(HasSubstr("Ожидание"))));
    // Every database of the chain held at once, or none.
    EXPECT_EQ(mostKept, keepers ? databases.size() : 0u);
    for (const auto& db : databases) {
      auto& dump = dumps[keepers][db.Name];
      dump = CatalogueDump(access, db.Path);
      const auto data = DataDump(access, db.Path);
      dump.insert(dump.end(), data.begin(), data.end());
    }
  }
  for (const auto& db : databases)
    EXPECT_EQ(dumps[true][db.Name], dumps[false][db.Name])
        << db.Name << Difference(dumps[true][db.Name], dumps[false][db.Name]);
}

}  // namespace
}  // namespace tb::acceptance
