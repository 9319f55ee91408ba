/*
 * Tests registry ownership with targets that count their own deletions by name. Assignment drops
 * the destination's managed targets and keeps the names it still holds. It shares the source's
 * managed targets, so each is deleted once, and never deletes unmanaged ones. A managed target
 * replaced by name is deleted at once.
 */
#include "extended/CLogTLS.h"

#include "standard/CException.h"
#include "standard/CNullTarget.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A target that counts its deletions by name.
class CountedTarget : public qelm::CNullTarget {
 public:
  CountedTarget(std::string name, std::map<std::string, int>& deleted)
      : CNullTarget(std::move(name)), _deleted(deleted) {}
  // The count is keyed by name, so two targets with one name add to one counter.
  ~CountedTarget() override { ++_deleted[name()]; }

 private:
  // The counting map is declared before the targets in each test, so it outlives every deletion.
  std::map<std::string, int>& _deleted;
};

Strings namesOf(const CLogTLS& registry) {
  Strings names;
  for (const auto& entry : registry.targets()) names.push_back(entry.first);
  return names;
}

TEST(CLogTLS, AssignmentAddsTheOthersTargetsAndEachIsDeletedOnce) {
  std::map<std::string, int> deleted;
  CountedTarget unmanaged("u", deleted);
  CountedTarget mine("same", deleted);
  {
    CLogTLS source(nullptr, "source", 5);
    source.registerTarget(new CountedTarget("a", deleted), true);
    source.registerTarget(new CountedTarget("same", deleted), true);
    source.registerTarget(&unmanaged, false);
    source.setSeverityMask(qelm::CException::severityError);

    CLogTLS copy(nullptr, "copy", 7);
    copy.registerTarget(new CountedTarget("b", deleted), true);
    copy.registerTarget(&mine, false);
    // Before this, copy holds managed 'b' and the caller's unmanaged 'same'; source holds managed
    // 'a' and 'same', plus unmanaged 'u'.
    copy = source;

    EXPECT_EQ(deleted["b"], 1) << "the copy's own managed targets go first";
    EXPECT_EQ(namesOf(copy), (Strings{"a", "same", "u"}));
    EXPECT_EQ(copy.targets().at("same"), &mine) << "a name already present keeps its target";
    EXPECT_EQ(copy.targets().at("u"), &unmanaged);
    EXPECT_EQ(copy.name(), "copy");
    EXPECT_EQ(copy.facility().type(), 7);
    // The source's error mask is not copied; the copy keeps the "all" it was built with.
    EXPECT_EQ(copy.severityMask(), qelm::CException::severityAll);

    qelm::CLogTarget* shared = source.targets().at("a");
    EXPECT_EQ(copy.targets().at("a"), shared);
    source.clearOwnedTargets();
    EXPECT_EQ(deleted["a"], 0) << "the copy still holds it";
    EXPECT_EQ(namesOf(source), Strings{"u"});
    // Writing through the target shows that the copy's share kept it alive after the source
    // dropped its own.
    shared->output("h", "l", 1, "t", "m", 3, 1, -1, 0, "still alive");

    const CLogTLS& alias = copy;
    copy = alias;
    EXPECT_EQ(namesOf(copy), (Strings{"a", "same", "u"})) << "self-assignment changes nothing";
  }
  EXPECT_EQ(deleted["a"], 1);
  EXPECT_EQ(deleted["same"], 1) << "the source's managed 'same', never the caller's";
  EXPECT_EQ(deleted["u"], 0);
  EXPECT_EQ(deleted["b"], 1);
}

TEST(CLogTLS, ReplacedManagedTargetIsDeletedAndUnmanagedOnesNever) {
  std::map<std::string, int> deleted;
  CountedTarget caller("x", deleted);
  {
    CLogTLS registry(nullptr, "log", 3);
    registry.registerTarget(new CountedTarget("x", deleted), true);
    registry.registerTarget(&caller, false);
    // Registering the caller's 'x' unmanaged replaces the managed 'x', whose only share goes at
    // once.
    EXPECT_EQ(deleted["x"], 1) << "nothing could reach the replaced target again";
    EXPECT_FALSE(caller.isManaged());
    // Registering the same pointer again changes nothing, and clearing leaves its unmanaged entry.
    registry.registerTarget(&caller, false);
    registry.clearOwnedTargets();
    EXPECT_EQ(namesOf(registry), Strings{"x"});
  }
  EXPECT_EQ(deleted["x"], 1);
}

}  // namespace
