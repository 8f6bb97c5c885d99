// The owners of the client library's objects, on counting stand-ins that are
// real OO API interfaces (the calls go through the interfaces' function
// tables as the library's do): every reference taken is given back exactly
// once, whatever the moves in between.
#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>
#include <vector>

#include "fbclient/api.h"

namespace tb::fb {
namespace {

namespace fbi = ::Firebird;

struct Counts {
  int addRefs = 0;
  int releases = 0;
  int ended = 0;  // by the test policy below
  int disposed = 0;
};

class FakeCounted final : public fbi::IReferenceCountedImpl<FakeCounted, detail::Status> {
 public:
  explicit FakeCounted(Counts& counts) : counts_(counts) {}
  void addRef() override { ++counts_.addRefs; }
  int release() override { return ++counts_.releases; }
  Counts& counts() { return counts_; }

 private:
  Counts& counts_;
};

class FakeDisposable final : public fbi::IDisposableImpl<FakeDisposable, detail::Status> {
 public:
  explicit FakeDisposable(Counts& counts) : counts_(counts) {}
  void dispose() override { ++counts_.disposed; }

 private:
  Counts& counts_;
};

// A policy that ends the object instead of releasing it, as an attachment or
// a transaction is ended.
struct EndForTest {
  void operator()(fbi::IReferenceCounted* object) const noexcept {
    ++static_cast<FakeCounted*>(object)->counts().ended;
  }
};

using Plain = Ref<fbi::IReferenceCounted>;
using Ending = Ref<fbi::IReferenceCounted, EndForTest>;

// The wrapper's owners are movable and not copyable, and a move never throws.
template <class T>
constexpr bool kMoveOnly =
    std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<T> &&
    !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T>;
static_assert(kMoveOnly<Plain> && kMoveOnly<Ending>);
static_assert(kMoveOnly<Attachment> && kMoveOnly<Transaction> && kMoveOnly<Statement> &&
              kMoveOnly<ResultSet> && kMoveOnly<Service>);

TEST(Ref, MovesHandTheReferenceOnAndItIsReleasedOnce) {
  Counts counts;
  FakeCounted object(counts);
  {
    Plain first(&object);
    Plain second(std::move(first));
    EXPECT_FALSE(first);
    Plain third;
    third = std::move(second);
    auto& alias = third;
    third = std::move(alias);  // onto itself: keeps the object
    EXPECT_EQ(third.get(), &object);
    std::vector<Plain> many;
    many.push_back(std::move(third));
    for (int i = 0; i < 20; ++i) many.emplace_back();  // moved again as the vector grows
    EXPECT_EQ(counts.releases, 0);
  }
  EXPECT_EQ(counts.releases, 1);
  EXPECT_EQ(counts.addRefs, 0);
}

TEST(Ref, AssignmentAndResetLetGoOfTheObjectHeldBefore) {
  Counts a, b, c;
  FakeCounted first(a), second(b), third(c);
  {
    Ending held(&first);
    held = Ending(&second);
    EXPECT_EQ(a.ended, 1);
    EXPECT_EQ(b.ended, 0);
    held.reset(&third);
    EXPECT_EQ(b.ended, 1);
  }
  EXPECT_EQ(c.ended, 1);
  // The policy replaces the release: nothing is given back twice.
  EXPECT_EQ(a.releases + b.releases + c.releases, 0);
}

TEST(Ref, ShareTakesAReferenceOfItsOwn) {
  Counts counts;
  FakeCounted object(counts);
  {
    Plain owner(&object);
    {
      Plain shared = Plain::Share(owner.get());
      EXPECT_EQ(counts.addRefs, 1);
    }
    EXPECT_EQ(counts.releases, 1);
    EXPECT_FALSE(Plain::Share(nullptr));
  }
  EXPECT_EQ(counts.releases, 2);
  EXPECT_EQ(counts.addRefs, 1);
}

// A call that ends the object gives the reference back itself when it
// succeeds; when it fails the reference is still ours.
TEST(Ref, EndingCalls) {
  struct Case {
    const char* name;
    bool keepOnFailure;  // EndOrKeep instead of End
    bool fails;
    int releasesAfterCall;
    bool heldAfterCall;
    int endedAtTheEnd;  // by the policy when the Ref goes
  };
  const Case cases[] = {
      {"End succeeds", false, false, 0, false, 0},
      {"End fails: released", false, true, 1, false, 0},
      {"EndOrKeep succeeds", true, false, 0, false, 0},
      {"EndOrKeep fails: kept, ended later", true, true, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counts counts;
    FakeCounted object(counts);
    {
      Ending ref(&object);
      int calls = 0;
      auto call = [&](fbi::IReferenceCounted* o) {
        EXPECT_EQ(o, &object);
        ++calls;
        if (c.fails) throw Error("refused");
      };
      if (c.fails) {
        EXPECT_THROW(c.keepOnFailure ? ref.EndOrKeep(call) : ref.End(call), Error);
      } else {
        c.keepOnFailure ? ref.EndOrKeep(call) : ref.End(call);
      }
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(counts.releases, c.releasesAfterCall);
      EXPECT_EQ(static_cast<bool>(ref), c.heldAfterCall);
    }
    EXPECT_EQ(counts.ended, c.endedAtTheEnd);
    EXPECT_EQ(counts.releases, c.releasesAfterCall);
  }
}

TEST(Disposable, DisposedOnceAfterMoves) {
  Counts counts;
  FakeDisposable object(counts);
  {
    Disposable<fbi::IDisposable> first(&object);
    Disposable<fbi::IDisposable> second(std::move(first));
    Disposable<fbi::IDisposable> third;
    third = std::move(second);
    EXPECT_EQ(counts.disposed, 0);
  }
  EXPECT_EQ(counts.disposed, 1);
}

}  // namespace
}  // namespace tb::fb
