/*
 * Runs one set of counting checks over three policy types, reaching their protected count record
 * through a small subclass. Construction without a pointee gives no record, construction with one
 * starts its record at zero, copies share the record, separate constructions do not, and freeing
 * or assigning a null pointee leaves none.
 */
#include "standard/CLockedOwnershipPolicy.h"

#include <gtest/gtest.h>

#include "standard/CSTOwnerPolicy.h"

namespace qelm {
namespace {

// Makes visible whether a policy holds a count record; it inherits the constructors and pointee
// assignment, so the checks build it exactly as they would the policy.
template <class Policy>
struct Exposed : Policy {
  using Policy::Policy;
  using Policy::operator=;
  bool hasCount() const { return this->_count != nullptr; }
};

template <class Policy>
void expectCountingRules(bool owner) {
  int pointee = 0;
  Exposed<Policy> empty;
  EXPECT_FALSE(empty.hasCount());
  EXPECT_EQ(empty.isOwner(), owner);

  Exposed<Policy> first(&pointee);
  ASSERT_TRUE(first.hasCount());
  first._increment();
  EXPECT_EQ(first._decrement(), 0) << "construction alone does not count";

  first._increment();
  Exposed<Policy> copy(first);
  copy._increment();
  EXPECT_EQ(first._decrement(), 1) << "the copy shares the count";
  EXPECT_EQ(copy._decrement(), 0);

  Exposed<Policy> other(&pointee);
  other._increment();
  // Traced: first's record went 1 and back to 0, then 1, 2 with the copy's increment, 1 and 0
  // again; other's increment only touched other's own record, so first drops to -1.
  EXPECT_EQ(first._decrement(), -1) << "separate constructions count separately";

  first._freeCount();
  EXPECT_FALSE(first.hasCount());
  first._freeCount();  // without a count it only stores null
  other._freeCount();

  Exposed<Policy> assigned;
  assigned = &pointee;
  EXPECT_TRUE(assigned.hasCount());
  assigned._freeCount();
  assigned = static_cast<int*>(nullptr);
  EXPECT_FALSE(assigned.hasCount());
}

TEST(COwnershipPolicy, CountingRulesOfEachPolicy) {
  {
    SCOPED_TRACE("single-thread owner");
    expectCountingRules<CSTOwnerPolicy<int>>(true);
  }
  {
    SCOPED_TRACE("multi-thread owner");
    expectCountingRules<CMTOwnerPolicy<int>>(true);
  }
  {
    SCOPED_TRACE("multi-thread non-owner");
    expectCountingRules<CMTNotOwnerPolicy<int>>(false);
  }
}

}  // namespace
}  // namespace qelm
