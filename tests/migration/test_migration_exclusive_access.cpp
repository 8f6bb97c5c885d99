// Waits on others, on the real embedded engine (it lets several attachments
// of one process in): a lock another attachment holds on a table the module
// changes, and other attachments to a database about to change. Each wait
// ends within env().WaitSeconds, says on what it waits, and gives way to the
// operator's stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "migration/exclusive_access.h"
#include "support/db_module.h"

namespace tb {
namespace {

using ::testing::HasSubstr;

// A fake clock whose waits can let something happen meanwhile.
class ClockWithEvents : public platform::FakeClock {
 public:
  void Wait(std::chrono::milliseconds ms) override {
    FakeClock::Wait(ms);
    if (onWait) onWait(waits.size());
  }
  std::function<void(std::size_t)> onWait;
};

class ExclusiveAccess : public test::ModuleOnScratch {
 protected:
  ExclusiveAccess() {
    env().WaitSeconds = 2;
    env().Clock = &clock;
    Open({"CREATE TABLE K_PRICE (ID INTEGER, PRICE NUMERIC(12,2))",
          "INSERT INTO K_PRICE VALUES (1, 10)"});
  }
  ~ExclusiveAccess() override { TDM1::ReleaseKept(); }

  // Another attachment, as a user of the suite: reading the table keeps it
  // in use until its transaction ends.
  void UserReadsThePriceTable() {
    user = fb::Attachment::Open(db->Path(), test::DbCredentials());
    userTr = fb::Transaction(user, fb::TransactionOptions::WriteConsistency());
    fb::Statement(user, userTr, "SELECT COUNT(*) FROM K_PRICE").Query(userTr);
  }
  void UserLeaves() {
    userTr.Rollback();
    user.Detach();
  }

  ClockWithEvents clock;
  fb::Attachment user;
  fb::Transaction userTr;
};

TEST_F(ExclusiveAccess, ALockHeldByAnotherAttachmentIsWaitedOnForABoundedTime) {
  enum class Then { Stays, Leaves, OperatorStops };
  for (const Then then : {Then::Stays, Then::OperatorStops, Then::Leaves}) {
    SCOPED_TRACE(static_cast<int>(then));
    UserReadsThePriceTable();
    env().StopRequested = [&] { return then == Then::OperatorStops; };
    std::thread leaving;
    if (then == Then::Leaves) {
      leaving = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        UserLeaves();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    std::optional<WaitEnded> ended;
    try {
      dm->ExecWrite({"ALTER TABLE K_PRICE ADD NOTE VARCHAR(20)"});
      dm->CommitWrite();
    } catch (const WaitEnded& e) {
      ended = e;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (leaving.joinable()) leaving.join();
    dm->RollbackWrite();
    EXPECT_LT(took, std::chrono::seconds(4));
    switch (then) {
      case Then::Stays:
        ASSERT_TRUE(ended);
        EXPECT_FALSE(ended->stopRequested);
        EXPECT_THAT(ended->message, HasSubstr("Ожидание прекращено через 2 с: таблица K_PRICE "
                                              "базы " +
                                              db->Path()));
        EXPECT_THAT(w.t.Ui.stepText, HasSubstr("Ожидание: таблица K_PRICE базы " + db->Path()));
        UserLeaves();
        EXPECT_FALSE(db->HasColumn("K_PRICE", "NOTE"));
        break;
      case Then::OperatorStops:
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->stopRequested);
        EXPECT_LT(took, std::chrono::milliseconds(1900));
        UserLeaves();
        EXPECT_FALSE(db->HasColumn("K_PRICE", "NOTE"));
        break;
      case Then::Leaves:
        EXPECT_FALSE(ended) << ended->message;
        EXPECT_TRUE(db->HasColumn("K_PRICE", "NOTE"));
        break;
    }
  }
}

TEST_F(ExclusiveAccess, OthersAttachedAreWaitedForThenNamed) {
  enum class Then { Stay, LeaveDuringTheWait, OperatorStops };
  for (const Then then : {Then::Stay, Then::LeaveDuringTheWait, Then::OperatorStops}) {
    SCOPED_TRACE(static_cast<int>(then));
    clock.waits.clear();
    user = fb::Attachment::Open(db->Path(), test::DbCredentials());
    env().StopRequested = [&] { return then == Then::OperatorStops; };
    clock.onWait = [&](std::size_t n) {
      if (then == Then::LeaveDuringTheWait && n == 2) user.Detach();
    };
    std::optional<WaitEnded> ended;
    try {
      WaitUntilAlone(*dm);
    } catch (const WaitEnded& e) {
      ended = e;
    }
    switch (then) {
      case Then::Stay:
        ASSERT_TRUE(ended);
        EXPECT_FALSE(ended->stopRequested);
        EXPECT_THAT(ended->message,
                    HasSubstr("К базе данных " + db->Path() + " подключены: tb5.7"));
        EXPECT_THAT(w.t.Ui.stepText, HasSubstr("Ожидание отключения от " + db->Path() + ": tb5.7"));
        // Two seconds in half-second waits, through the clock.
        EXPECT_EQ(clock.waits,
                  std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(500)));
        break;
      case Then::LeaveDuringTheWait:
        EXPECT_FALSE(ended) << ended->message;
        EXPECT_EQ(clock.waits.size(), 2u);
        break;
      case Then::OperatorStops:
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->stopRequested);
        EXPECT_TRUE(clock.waits.empty());
        break;
    }
    if (user.IsOpen()) user.Detach();
  }
}

// The run's own kept attachments are no one else: the second updater sees
// them, the run itself does not wait on them.
TEST_F(ExclusiveAccess, TheRunsKeptAttachmentsAreNotOthers) {
  dm->KeepAttachment();
  EXPECT_TRUE(OthersAttached(*dm).empty());
  TDM1::ReleaseKept();
  TDM1 other;
  ASSERT_TRUE(other.OpenDataBase(db->Path()));
  EXPECT_EQ(OthersAttached(*dm).size(), 1u);
}

// A keeper opens its database before the module does: its small cache is
// then the database's for every attachment, and it is no one the run waits
// on. It stays for the next opening until it is released.
TEST_F(ExclusiveAccess, AKeeperGivesTheDatabaseItsCacheAndIsNoOther) {
  dm->CloseDataBase();
  TDM1::KeepDatabasesOpen(true);
  ASSERT_TRUE(dm->OpenDataBase(db->Path()));
  TDM1::KeepDatabasesOpen(false);
  ASSERT_EQ(TDM1::KeptIds().size(), 1u);
  const auto buffers = dm->QueryRead({"SELECT MON$PAGE_BUFFERS FROM MON$DATABASE"});
  dm->CommitRead();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(AsInteger(buffers[0].at(0)), 128);
  EXPECT_TRUE(OthersAttached(*dm).empty());
  const auto ids = dm->QueryRead({"SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS",
                                  "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION",
                                  "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0"});
  dm->CommitRead();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(AsInteger(ids[0].at(0)), TDM1::KeptIds().front());

  dm->CloseDataBase();
  ASSERT_TRUE(dm->OpenDataBase(db->Path()));
  EXPECT_EQ(TDM1::KeptIds().size(), 1u);
  TDM1::ReleaseKept();
  EXPECT_TRUE(TDM1::KeptIds().empty());
  EXPECT_TRUE(dm->QueryRead({"SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS",
                             "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION",
                             "AND COALESCE(MON$SYSTEM_FLAG, 0) = 0"})
                  .empty());
  dm->CommitRead();
}

// Attachment ids are counted per database: a user of one database whose id
// is that of another database's keeper is still someone else.
TEST_F(ExclusiveAccess, AnotherDatabasesKeeperHidesNoUser) {
  test::ScratchDatabase second(w.t.Path("second.fdb"));
  // The user's id above the ids the first database has given so far.
  for (int i = 0; i < 20; ++i) fb::Attachment::Open(second.Path(), test::DbCredentials());
  fb::Attachment secondUser = fb::Attachment::Open(second.Path(), test::DbCredentials());
  const std::int64_t userId = secondUser.Id();
  // The first database stays open meanwhile, so each new keeper of it takes
  // the next id; until one takes the user's.
  std::int64_t keeperId = 0;
  for (int tries = 0; tries < 200 && keeperId < userId; ++tries) {
    TDM1::ReleaseKept();
    keeperId = dm->KeepAttachment();
  }
  ASSERT_EQ(keeperId, userId);
  TDM1 other;
  ASSERT_TRUE(other.OpenDataBase(second.Path()));
  EXPECT_EQ(OthersAttached(other).size(), 1u);
  EXPECT_TRUE(OthersAttached(*dm).empty());
  secondUser.Detach();
}

}  // namespace
}  // namespace tb
