// The seam to the client library: every call of the wrapper goes through the
// library in use, a library that cannot serve is refused with its name, and
// without a library every call fails with an Error instead of crashing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fbclient/client_library.h"
#include "fbclient/firebird.h"
#include "support/db_scratch.h"
#include "support/test_env.h"

namespace tb::fb {
namespace {

struct Calls {
  int master = 0;
  int sqlCode = 0;
  int sqlState = 0;
};

// The linked library, counted.
class CountingLibrary final : public ClientLibrary {
 public:
  explicit CountingLibrary(Calls& calls) : calls_(calls) {}
  std::string Name() const override { return "counting"; }
  Firebird::IMaster* Master() override {
    ++calls_.master;
    return linked_->Master();
  }
  int SqlCode(const std::intptr_t* errors) override {
    ++calls_.sqlCode;
    return linked_->SqlCode(errors);
  }
  std::string SqlState(const std::intptr_t* errors) override {
    ++calls_.sqlState;
    return linked_->SqlState(errors);
  }

 private:
  Calls& calls_;
  std::unique_ptr<ClientLibrary> linked_ = LinkedClientLibrary();
};

// A file that is no Firebird 3 client: it has no master interface.
class OldLibrary final : public ClientLibrary {
 public:
  std::string Name() const override { return "/opt/old/fbclient.dll"; }
  Firebird::IMaster* Master() override { return nullptr; }
  int SqlCode(const std::intptr_t*) override { return 0; }
  std::string SqlState(const std::intptr_t*) override { return {}; }
};

// Puts the library that was in use back, whatever the test did.
class LibraryGuard {
 public:
  ~LibraryGuard() {
    if (swapped_) UseClientLibrary(std::move(saved_));
  }
  void Use(std::unique_ptr<ClientLibrary> library) {
    auto previous = UseClientLibrary(std::move(library));
    if (!swapped_) saved_ = std::move(previous);
    swapped_ = true;
  }

 private:
  bool swapped_ = false;
  std::unique_ptr<ClientLibrary> saved_;
};

class ClientLibraryTest : public ::testing::Test {
 protected:
  test::TestEnv t;
  test::ScratchDatabase db{t.Path("seam.fdb")};
  LibraryGuard guard;
};

TEST_F(ClientLibraryTest, EveryCallGoesThroughTheLibraryInUse) {
  Calls calls;
  guard.Use(std::make_unique<CountingLibrary>(calls));
  const int atStart = calls.master;
  Attachment a = Attachment::Open(db.Path(), test::DbCredentials());
  Transaction tr(a, TransactionOptions::WriteConsistency());
  EXPECT_GT(calls.master, atStart);
  // The error's SQLCODE and SQLSTATE are read by the library in use as well.
  try {
    a.Execute(tr, "SELECT X FROM NO_SUCH_TABLE");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(calls.sqlCode, 1);
    EXPECT_EQ(calls.sqlState, 1);
    EXPECT_EQ(e.SqlState(), "42S02");
  }
}

TEST_F(ClientLibraryTest, ALibraryWithoutTheMasterInterfaceIsRefusedByName) {
  try {
    guard.Use(std::make_unique<OldLibrary>());
    FAIL() << "an old library was taken";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("/opt/old/fbclient.dll"), std::string::npos) << text;
    EXPECT_NE(text.find("fb_get_master_interface"), std::string::npos) << text;
  }
  // The library in use before still serves.
  EXPECT_NO_THROW(Attachment::Open(db.Path(), test::DbCredentials()).Detach());
}

TEST_F(ClientLibraryTest, WithoutALibraryEveryCallFailsWithAnError) {
  guard.Use(nullptr);
  try {
    Attachment::Open(db.Path(), test::DbCredentials());
    FAIL() << "attached without a client library";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("клиентская библиотека Firebird не загружена"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(Service::Attach("service_mgr", test::DbCredentials()), Error);
}

}  // namespace
}  // namespace tb::fb
