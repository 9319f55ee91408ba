/*
 * Tests CGeneralPtr with typed tests over three policy sets (single-thread owning, multi-thread
 * owning and multi-thread non-owning) for counting, assignment, swap and deletion. Fixed instances
 * then cover proxy constness, copying from many threads, serialisation and nesting under the
 * method lock, holds of the object lock, and the exception thrown on null access. Tracked turns
 * deletions into a number the tests can compare, and Counted reads a family's count through the
 * ownership policy.
 */
#include "standard/CGeneralPtr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/Thread.h"
#include "standard/CConstructorDeepCopyPolicy.h"
#include "standard/CIExceptionFacade.h"
#include "standard/CLockProxy.h"
#include "standard/CLockedOwnershipPolicy.h"
#include "standard/CMethodLockPolicy.h"
#include "standard/CModuleWord.h"
#include "standard/CMutex.h"
#include "standard/CObjectLockPolicy.h"
#include "standard/CSTOwnerPolicy.h"
#include "standard/CTaskRegistry.h"
#include "testsupport/WaitingThread.h"

namespace qelm {
namespace {

// Counts its deletions in a counter owned by the test.
class Tracked {
 public:
  explicit Tracked(int* deletions, int value = 0) : _deletions(deletions), _value(value) {}
  // Each destruction adds one to the test's counter, so a double delete would show as 2.
  virtual ~Tracked() { ++*_deletions; }
  int value() const { return _value; }
  void setValue(int value) { _value = value; }

 private:
  int* _deletions;
  int _value;
};

// Reads the family's count through the pointer's own counting operations.
template <class Ptr>
struct Counted : Ptr {
  using Ptr::Ptr;
  using Ptr::operator=;
  // The count is read by incrementing and then decrementing; the value the decrement returns
  // equals the count before the call. E.g. a family of 3 goes 3 → 4 → 3 and returns 3, while an
  // empty pointer has no count and reads 0.
  int32_t count() {
    if (this->isNull()) return 0;
    this->_increment();
    return this->_decrement();
  }
};

// Pairs one pointer type with whether its last release deletes the pointee.
template <template <class> class Own, template <class> class MLock, bool Owning>
struct Family {
  using Ptr = Counted<CGeneralPtr<Tracked, Own, MLock, CNoObjectLockPolicy,
                                  CConstructorDeepCopyPolicy, CLockProxy, CWordStandard>>;
  static constexpr bool owning = Owning;
};

using STOwner = Family<CSTOwnerPolicy, CNoMethodLockPolicy, true>;
using MTOwner = Family<CMTOwnerPolicy, CMethodLockPolicy, true>;
using MTNotOwner = Family<CMTNotOwnerPolicy, CMethodLockPolicy, false>;

template <class F>
class CGeneralPtrFamily : public ::testing::Test {
 protected:
  // Each test deletes what a non-owning family leaves behind.
  void TearDown() override {
    // Only non-owning families leave objects behind; deleting here for an owning family would be a
    // double delete.
    for (Tracked* t : _created) {
      if (!F::owning) delete t;
    }
  }
  Tracked* make(int value = 0) {
    _created.push_back(new Tracked(&deletions, value));
    return _created.back();
  }
  // Owning families expect `owned` deletions, and non-owning ones always expect 0.
  int expectedDeletions(int owned) const { return F::owning ? owned : 0; }

  int deletions = 0;

 private:
  std::vector<Tracked*> _created;
};

// Numbered 0, 1, 2 in this order: CTest names typed tests by number (their types are too long
// for a test name), and gtest's own report names the type.
using Families = ::testing::Types<STOwner, MTOwner, MTNotOwner>;
TYPED_TEST_SUITE(CGeneralPtrFamily, Families);

TYPED_TEST(CGeneralPtrFamily, EmptyPointerCountsNothing) {
  using Ptr = typename TypeParam::Ptr;
  Ptr empty;
  EXPECT_TRUE(empty.isNull());
  EXPECT_FALSE(empty.isValid());
  Ptr copy(empty);
  EXPECT_TRUE(copy.isNull());
  Ptr fromNull(static_cast<Tracked*>(nullptr));
  EXPECT_TRUE(fromNull.isNull());
  // Both pointers are null, and equality compares only pointees.
  EXPECT_TRUE(copy == fromNull);
}

TYPED_TEST(CGeneralPtrFamily, CountsFollowCopiesAndTheLastReleaseDeletesOnlyWhenOwning) {
  using Ptr = typename TypeParam::Ptr;
  Tracked* raw = this->make(7);
  {
    Ptr first(raw);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(first.get(), raw);
    {
      Ptr second(first);
      EXPECT_EQ(first.count(), 2);
      Ptr third;
      // Assigning into an empty pointer joins the family and raises the count to 3.
      third = second;
      EXPECT_EQ(first.count(), 3);
      EXPECT_EQ(third->value(), 7);
    }
    // Leaving the scope releases second and third, so the count goes from 3 to 1 and nothing is
    // deleted yet.
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(this->deletions, 0);
  }
  EXPECT_EQ(this->deletions, this->expectedDeletions(1));
}

TYPED_TEST(CGeneralPtrFamily, AssigningWhatIsAlreadyHeldChangesNothing) {
  using Ptr = typename TypeParam::Ptr;
  Tracked* raw = this->make(3);
  Ptr first(raw);
  Ptr second(first);
  Ptr& alias = first;
  // Through the alias, the equal-pointee check returns early and the count stays 2.
  first = alias;
  EXPECT_EQ(first.count(), 2) << "self-assignment";
  second = first;
  EXPECT_EQ(first.count(), 2) << "same family";
  // Without the early return, first would leave its family and start a new one, and it would read
  // a count of 1.
  first = raw;
  EXPECT_EQ(first.count(), 2) << "the raw address already held";
  EXPECT_EQ(this->deletions, 0);
  EXPECT_EQ(first->value(), 3);

  Ptr sole(this->make(4));
  // Releasing first would drop the count to 0, and an owning family would then delete the object
  // it is about to take.
  sole = sole.get();
  EXPECT_EQ(this->deletions, 0) << "a sole owner must not delete what it is about to take";
  EXPECT_EQ(sole.count(), 1);
  EXPECT_EQ(sole->value(), 4);
}

TYPED_TEST(CGeneralPtrFamily, AssignmentLeavesOneFamilyAndJoinsAnother) {
  using Ptr = typename TypeParam::Ptr;
  Ptr a(this->make(1));
  Ptr b(this->make(2));
  Ptr bCopy(b);
  // b leaves object 2's family, leaving bCopy alone in it, and joins a's family, which now counts
  // 2.
  b = a;
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(bCopy.count(), 1);
  EXPECT_EQ(b->value(), 1);
  EXPECT_EQ(this->deletions, 0);

  // bCopy was the last member of object 2's family, so an owning family deletes object 2; a's
  // family grows to 3.
  bCopy = a;
  EXPECT_EQ(this->deletions, this->expectedDeletions(1)) << "the last of the second family";
  EXPECT_EQ(a.count(), 3);

  // Moving b to a new object lowers a's family from 3 to 2.
  b = this->make(5);
  EXPECT_EQ(b.count(), 1) << "a raw address starts a family";
  EXPECT_EQ(a.count(), 2);

  a = static_cast<Tracked*>(nullptr);
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(bCopy.count(), 1);
  // bCopy is the last pointer to object 1, so owning families have now deleted two objects.
  bCopy = static_cast<Tracked*>(nullptr);
  EXPECT_EQ(this->deletions, this->expectedDeletions(2));
}

TYPED_TEST(CGeneralPtrFamily, SwapExchangesFamiliesWithoutCounting) {
  using Ptr = typename TypeParam::Ptr;
  Tracked* rawA = this->make(1);
  Tracked* rawB = this->make(2);
  {
    Ptr a(rawA);
    Ptr aCopy(a);
    Ptr b(rawB);
    Ptr empty;
    // Only families change places: a now holds rawB with count 1, and b shares rawA with aCopy at
    // count 2.
    a.swap(b);
    EXPECT_EQ(a.get(), rawB);
    EXPECT_EQ(b.get(), rawA);
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 2);
    EXPECT_TRUE(b == aCopy);

    // Swapping with an empty pointer hands over the family without any release, leaving b empty.
    b.swap(empty);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(empty.count(), 2);
    EXPECT_EQ(empty->value(), 1);
    EXPECT_EQ(this->deletions, 0);
  }
  // At scope end, a releases rawB, and aCopy and empty release rawA.
  EXPECT_EQ(this->deletions, this->expectedDeletions(2));
}

TEST(CGeneralPtr, SeparateFamiliesOfOneAddressCompareEqualButCountApart) {
  int deletions = 0;
  Tracked target(&deletions);
  MTNotOwner::Ptr one(&target);
  MTNotOwner::Ptr two(&target);
  EXPECT_TRUE(one == two);
  EXPECT_FALSE(one != two);
  // Both pointers hold the same address, so the assignment returns early and each separate family
  // keeps its count of 1.
  two = one;
  EXPECT_EQ(one.count(), 1) << "same pointee: the assignment keeps each family";
  EXPECT_EQ(two.count(), 1);
}

TEST(CGeneralPtr, ProxyGivesThePointeeAsObjectAndConstPointersOnlyReadOnlyAccess) {
  int deletions = 0;
  MTOwner::Ptr p(new Tracked(&deletions, 1));
  // The reference outlives the proxy, which ends with this full expression, so later use of object
  // is not under the method lock.
  Tracked& object = *p;
  object.setValue(2);
  // Both proxies live until the end of this expression, so one thread takes the family's lock
  // twice, which the nesting test shows is allowed.
  p->setValue(p->value() + 1);
  const MTOwner::Ptr& readOnly = p;
  const Tracked& seen = *readOnly;
  EXPECT_EQ(seen.value(), 3);
  EXPECT_EQ(readOnly->value(), 3);
  // The const pointer's proxy yields const Tracked*, its dereference does not convert to a mutable
  // reference, and the proxy type can be neither copied nor moved.
  static_assert(std::is_same_v<decltype(readOnly.operator->().operator->()), const Tracked*>);
  static_assert(!std::is_convertible_v<decltype(*readOnly), Tracked&>);
  static_assert(!std::is_copy_constructible_v<MTOwner::Ptr::ProxyType>);
  static_assert(!std::is_move_constructible_v<MTOwner::Ptr::ProxyType>);
}

TEST(CGeneralPtr, ManyThreadsCopyAndReleaseOneFamily) {
  int deletions = 0;
  MTOwner::Ptr shared(new Tracked(&deletions));
  // Four seeds copied from shared bring the count to 5; each thread then uses only its own pointer
  // objects, as the family rules require.
  std::vector<MTOwner::Ptr> seeds(4, shared);
  std::vector<std::thread> threads;
  for (auto& seed : seeds) {
    threads.emplace_back([&seed] {
      // Taking mine before nulling seed keeps the object alive while the threads race on the
      // shared count.
      MTOwner::Ptr mine(seed);
      seed = static_cast<Tracked*>(nullptr);
      for (int i = 0; i < 20000; ++i) {
        MTOwner::Ptr copy(mine);
        MTOwner::Ptr other;
        other = copy;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // After the joins, only shared remains: count 1 and nothing deleted.
  EXPECT_EQ(shared.count(), 1);
  EXPECT_EQ(deletions, 0);
  shared = static_cast<Tracked*>(nullptr);
  EXPECT_EQ(deletions, 1);
}

// Runs a callback inside a member call, so the test can act while the method lock is held.
class Worker {
 public:
  // f runs while the caller's proxy, and so the method lock, is still alive.
  template <class F>
  void run(F f) {
    f();
  }
  // The log has its own std::mutex because the method lock does not order calls made through
  // separate families.
  void mark(std::vector<std::string>& log, std::mutex& logLock, const char* what) {
    std::lock_guard<std::mutex> hold(logLock);
    log.push_back(what);
  }
};

template <template <class> class Own>
using WorkerPtr = CGeneralPtr<Worker, Own, CMethodLockPolicy, CNoObjectLockPolicy,
                              CConstructorDeepCopyPolicy, CLockProxy, CWordStandard>;

TEST(CGeneralPtr, MethodLockSerialisesCallsOfOneFamilyAndNestsOnOneThread) {
  WorkerPtr<CMTOwnerPolicy> worker(new Worker);
  WorkerPtr<CMTOwnerPolicy> copy(worker);
  std::vector<std::string> log;
  std::mutex logLock;
  std::unique_ptr<testsupport::WaitingThread> other;

  worker->run([&] {
    // The other thread calls through copy, which is in the same family, so it must wait for the
    // lock held by the outer run call.
    other = std::make_unique<testsupport::WaitingThread>(
        [&] { copy->mark(log, logLock, "other thread"); });
    EXPECT_TRUE(other->blocks()) << "the other thread waits for the outer call";
    worker->mark(log, logLock, "nested call");  // would deadlock without recursion
    copy->mark(log, logLock, "nested call through a copy");
    worker->mark(log, logLock, "outer call ends");
  });
  // The other thread can only proceed after the outer call's proxy ends, so its entry comes last.
  other->join();
  const std::vector<std::string> expected = {"nested call", "nested call through a copy",
                                             "outer call ends", "other thread"};
  EXPECT_EQ(log, expected);
}

TEST(CGeneralPtr, SeparateFamiliesDoNotExcludeEachOther) {
  Worker target;
  // Two pointers made separately from one address each get their own method mutex.
  WorkerPtr<CMTNotOwnerPolicy> one(&target);
  WorkerPtr<CMTNotOwnerPolicy> two(&target);
  std::vector<std::string> log;
  std::mutex logLock;
  one->run([&] {
    std::thread other([&] { two->mark(log, logLock, "other family"); });
    other.join();  // would hang if the families shared a lock
    one->mark(log, logLock, "outer");
  });
  const std::vector<std::string> expected = {"other family", "outer"};
  EXPECT_EQ(log, expected);
}

// A pointee that carries its own lock, as the reactor's handle sets do.
struct LockedSet {
  CMutex mutex;
  // The tests below count the calling thread's holds on this mutex.
  CMutex& objectLock() { return mutex; }
};

using SetPtr = CGeneralPtr<LockedSet, CMTNotOwnerPolicy, CNoMethodLockPolicy, CObjectLockPolicy,
                           CConstructorDeepCopyPolicy, CLockProxy, CWordTftpClient>;

// How often the calling thread holds the mutex; leaves the holds as they were.
int holds(CMutex& mutex) {
  // Counts the releases that succeed, then re-acquires that many; e.g. with 2 holds, two releases
  // return 0 and the third fails, after which two acquires restore the holds.
  int n = 0;
  while (mutex.release() == 0) ++n;
  for (int i = 0; i < n; ++i) mutex.acquire();
  return n;
}

TEST(CGeneralPtr, ObjectLockIsHeldOncePerAttachedPointer) {
  LockedSet set;
  {
    SetPtr first(&set);
    // Attaching takes one hold on the pointee's mutex.
    EXPECT_EQ(holds(set.mutex), 1);
    {
      SetPtr copy(first);
      EXPECT_EQ(holds(set.mutex), 2);
      SetPtr swapped;
      swapped.swap(copy);
      // swap neither locks nor unlocks, so the total stays 2.
      EXPECT_EQ(holds(set.mutex), 2) << "swap moves the hold with the pointee";
    }
    EXPECT_EQ(holds(set.mutex), 1);
    // Assigning null gives up the only remaining hold.
    first = static_cast<LockedSet*>(nullptr);
    EXPECT_EQ(holds(set.mutex), 0);
    first = &set;
    EXPECT_EQ(holds(set.mutex), 1);
  }
  EXPECT_EQ(holds(set.mutex), 0);
}

TEST(CGeneralPtr, ObjectLockMakesOtherThreadsAttachWait) {
  LockedSet set;
  std::vector<std::string> log;
  std::mutex logLock;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> hold(logLock);
    log.push_back(what);
  };
  auto mine = std::make_unique<SetPtr>(&set);
  // The other thread's constructor tries to lock the mutex the main thread holds, so it waits.
  testsupport::WaitingThread other([&] {
    SetPtr theirs(&set);
    note("other attached");
  });
  EXPECT_TRUE(other.blocks()) << "attaching waits for the pointer that holds the lock";
  note("main releases");
  // Destroying mine gives up the hold, which lets the other thread attach; the log order proves it
  // waited.
  mine.reset();
  other.join();
  const std::vector<std::string> expected = {"main releases", "other attached"};
  EXPECT_EQ(log, expected);
}

// Call the four accessors on an empty pointer of an instance and check what they throw.
template <class Ptr>
void expectNullAccessThrows(const char* word) {
  Ptr empty;
  const Ptr& readOnly = empty;
  struct Case {
    const char* name;
    const char* function;
    bool readOnly;
    void (*access)(Ptr&);
  };
  // The const cases cast the pointer to const to select the const overloads; in every case the
  // throw comes from the accessor itself.
  const Case cases[] = {
      {"operator*", "CGeneralPtr::operator*", false, [](Ptr& p) { (void)&static_cast<typename Ptr::element_type&>(*p); }},
      {"operator->", "CGeneralPtr::operator->", false, [](Ptr& p) { (void)p.operator->(); }},
      {"const operator*", "CGeneralPtr::operator*", true,
       [](Ptr& p) { (void)&static_cast<const typename Ptr::element_type&>(*static_cast<const Ptr&>(p)); }},
      {"const operator->", "CGeneralPtr::operator->", true,
       [](Ptr& p) { (void)static_cast<const Ptr&>(p).operator->(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.access(empty);
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_EQ(e.report(), "Cannot dereference pointer. (Pointee is null.)");
      EXPECT_EQ(e.module(), word);
      EXPECT_EQ(e.message().module(), word);
      EXPECT_EQ(e.reason().module(), word);
      EXPECT_EQ(e.function(), c.function);
      // The test expects the file recorded without its extension.
      EXPECT_EQ(e.file(), "class_a/standard/CGeneralPtr");
      EXPECT_EQ(e.errorCode(), 0);
      EXPECT_EQ(e.severity(), CException::severityError);
      // readOnly refers to the same object as empty, so the recorded object is the pointer's own
      // address.
      EXPECT_EQ(e.object(), &readOnly);
      // The origin names the pointer's type and ends in "> const*" for the const overloads and
      // ">*" otherwise.
      EXPECT_EQ(e.origin().rfind("qelm::CGeneralPtr<", 0), 0u) << e.origin();
      const std::string tail = c.readOnly ? "> const*" : ">*";
      EXPECT_EQ(e.origin().substr(e.origin().size() - tail.size()), tail) << e.origin();
    }
    EXPECT_TRUE(empty.isNull());
  }
}

TEST(CGeneralPtr, NullAccessThrowsWithTheInstancesModuleWord) {
  {
    SCOPED_TRACE("task registry");
    // Each instance's Word supplies the module recorded in the exception and in both of its
    // messages.
    expectNullAccessThrows<CTaskRegistryPtr>("tftp_client");
  }
  {
    SCOPED_TRACE("exception");
    expectNullAccessThrows<CExceptionPtr>("extended");
  }
  {
    SCOPED_TRACE("a single-thread instance");
    using NodePtr = CGeneralPtr<Tracked, CSTOwnerPolicy, CNoMethodLockPolicy, CNoObjectLockPolicy,
                                CConstructorDeepCopyPolicy, CLockProxy, CWordExpEval>;
    expectNullAccessThrows<NodePtr>("exp_eval");
  }
}

TEST(CGeneralPtr, TaskRegistryIsReachedThroughItsLockedPointer) {
  CTaskRegistryPtr registry(new CTaskRegistry);
  CTaskRegistryPtr reader(registry);
  // The task is registered through one pointer and read back through a copy from the same family.
  registry->registerTask("master");
  EXPECT_EQ(reader->taskName(platform::currentThreadId()), "master");
}

}  // namespace
}  // namespace qelm
